// Win32 details of the service control manager that tests reach directly.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/service_manager.hpp"

namespace n4::win {

GUID toNative(const Guid& g);

// The LPHANDLER_FUNCTION_EX registered for the service: turns the manager's
// arguments into a ControlRequest for the ControlHandler that `context`
// points to.
DWORD WINAPI controlHandlerEntry(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);

// Reads a DEV_BROADCAST_DEVICEINTERFACE_W without reading past its dbch_size;
// nullopt for no data or another kind of broadcast.
std::optional<DeviceInterfaceBroadcast> readDeviceInterfaceBroadcast(const void* eventData);

}  // namespace n4::win
