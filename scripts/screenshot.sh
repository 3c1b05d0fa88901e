#!/usr/bin/env bash
# Takes the README's screenshot from the real standalone, with a tone playing into it
# through a private JACK server (the end-to-end test's set-up), into docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."

make build
cmake --build build --target orvel_e2e_probe
bash tests/e2e/standalone_e2e.sh build/Orvel_artefacts/Release/Standalone/Orvel \
    build/tests/orvel_e2e_probe docs/screenshot.png
echo "screenshot: docs/screenshot.png"
