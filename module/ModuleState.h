// What the module knows of itself: its instance handle, as the loader gave it at process attach, and
// the names of its two resources.
#pragma once

#include "platform/win32.h"

// The registry script, in the registrar's format: resource "REGISTRY" 101.
inline constexpr char kRegistryResourceType[] = "REGISTRY";
constexpr WORD kRegistryResourceId = 101;
// The type library: resource "TYPELIB" 1.
inline constexpr char kTypeLibResourceType[] = "TYPELIB";
constexpr WORD kTypeLibResourceId = 1;

HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// Registers the module's resources under its instance handle, where the platform keeps no resource
// section of a module's own (ModuleResources.cpp; a Windows build links them from a resource script
// instead and leaves that file out). FALSE when one could not be registered.
BOOL RegisterModuleResources(HINSTANCE instance);
