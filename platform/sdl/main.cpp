// The viewer's entry point on SDL2.
#include <SDL.h>

#include "app/startup.h"

int main(int argc, char** argv) { return zidirir_main(argc, argv); }
