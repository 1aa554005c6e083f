#!/usr/bin/env bash
# The program's main job: installs what is missing, builds, and runs Quillory against the local
# sandbox service.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
echo "Built. The desktop program 'larkspur' is not part of this build yet; once it is, this command"
echo "starts the sandbox service, writes a deployment file for it and runs larkspur against it."
