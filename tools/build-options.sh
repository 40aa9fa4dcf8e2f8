# Sourced by the scripts: sets build_dir and build_options from their --sanitize or --thread
# argument, so every script finds the same folder without asking another for it.
build_dir=build
build_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
for argument in "$@"; do
  if [[ "$argument" == "--sanitize" ]]; then
    build_dir=build-sanitize
    build_options=(-DCMAKE_BUILD_TYPE=Debug -DMB_SANITIZE=ON)
  elif [[ "$argument" == "--thread" ]]; then
    build_dir=build-tsan
    build_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMB_THREAD_SANITIZE=ON)
  fi
done
build_dir="${BUILD_DIR:-$build_dir}"
