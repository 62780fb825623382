#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test: the unit and end-to-end tests
# of the release build, the unit tests again under the address and undefined-behaviour
# sanitizers, the threaded paths under the thread sanitizer, a short run of each fuzzer, the
# Debian package built and checked, and the Windows build's tests under wine.
#   scripts/test.sh            (FUZZ_SECONDS=N to fuzz each reader longer; default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIDIRIR_WERROR=ON >/dev/null
cmake --build build/release -j"$jobs"

echo "== sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIDIRIR_WERROR=ON \
  -DZIDIRIR_SANITIZE=ON -DZIDIRIR_VIEWER=OFF >/dev/null
cmake --build build/asan -j"$jobs"

echo "== thread sanitizer build (the threaded spectrogram, playback through the frame loop, the mic store's worker, the FLAC decode on every core)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIDIRIR_WERROR=ON -DZIDIRIR_TSAN=ON \
  -DZIDIRIR_VIEWER=OFF >/dev/null
cmake --build build/tsan -j"$jobs" --target spectrogram_test playback_test frame_golden_test mic_store_test flac_test

echo "== fuzz build"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZIDIRIR_FUZZ=ON -DZIDIRIR_VIEWER=OFF -DZIDIRIR_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$jobs"

echo "== sanitizer tests"
(cd build/asan && ctest --output-on-failure -j"$jobs")

echo "== thread sanitizer tests"
for test in spectrogram_test playback_test frame_golden_test mic_store_test flac_test; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/tsan/tests/$test --gtest_brief=1
done

echo "== fuzzing"
seconds=${FUZZ_SECONDS:-20}
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  case "$fuzzer" in *_replay) continue ;; esac
  name=$(basename "$fuzzer")
  work=build/fuzz/corpus-$name
  mkdir -p "$work"
  echo "-- $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -max_len=65536 -len_control=0 -rss_limit_mb=4096 -print_final_stats=0 \
    -artifact_prefix=build/fuzz/"$name"- "$work" fuzz/corpus/"$name" 2>build/fuzz/"$name".log \
    || { tail -50 build/fuzz/"$name".log; exit 1; }
done

echo "== release tests"
(cd build/release && ctest --output-on-failure -j"$jobs")

echo "== Debian package"
bash scripts/check_package.sh build/release

echo "== Windows build"
bash scripts/test_windows.sh
