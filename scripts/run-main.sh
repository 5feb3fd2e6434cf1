#!/usr/bin/env bash
# Builds the release configuration, registers the provider with the management service of the
# simulated machine and lists its adapters and their ports through the client.
# The machine is $VNSIM_MACHINE_DIR, or the built-in default machine, created on first use.
# VN_BUILD_DIR names a build to use as it stands (nothing is built).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VN_BUILD_DIR:-}
if [[ -z $build ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" >/dev/null
  build=./build/default
fi
bin=$build/bin
# Registering again points the service at this build's provider.
"$bin/vnmi" register "$build/lib/libTSLYFCProvider.so" >/dev/null
echo "== Adapters"
"$bin/vnmi" enumerate VantorFC_Adapter \
  -p AdapterHandle,AdapterModel,SerialNumber,PhysicalPortCount,ActiveFirmwareVersion,DriverVersion,HBADescription
echo
echo "== Ports"
"$bin/vnmi" enumerate VantorFC_Port \
  -p PhyPortHandle,HBADescription,PhyPortNumber,PortName,PortID,HBAStatus,SupportedSpeed,TargetList
