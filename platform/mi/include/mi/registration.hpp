// The management service's provider registrations, kept in the machine's state folder
// (state/mi/providers.json): per namespace, each provider's class ID, library and classes.
// Used by the adapter library (writes), the host and the client (read); never by a provider.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mi/wmitomi.h"

namespace mireg {

inline constexpr const char* kNamespace = "root/vantorfc";

struct ProviderRecord {
    std::string classId;  // "{A31B8A5E-8B6A-421C-8BB1-F85C9C34E659}"
    std::string library;  // absolute path of the provider's shared object
    std::vector<std::string> classes;
};

// Adds or replaces the provider with the record's class ID.
void Register(const std::string& nameSpace, const ProviderRecord& record);
// Removes the class ID from every namespace; false when it was not registered.
bool Unregister(const std::string& classId);
std::vector<ProviderRecord> Providers(const std::string& nameSpace);
// The provider that serves a class (names compare without regard to case).
std::optional<ProviderRecord> ProviderOfClass(const std::string& nameSpace, const std::string& className);

std::string GuidText(const GUID& guid);
std::optional<GUID> ParseGuid(const std::string& text);
bool SameGuid(const GUID& a, const GUID& b);

}  // namespace mireg
