// What a read of a port's adapter settings found, kept per live record while nothing may have
// changed them: no operation that may write an adapter ran and the device records were not
// rebuilt since (AdapterSettingsGeneration). While a log file takes lines every read runs, so
// the log shows each one as before.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/Devices.h"
#include "core/HXLDevice.h"
#include "CoreLog.h"

template <typename Value>
class AdapterSettingsMemo {
public:
    std::optional<Value> find(const HXLDevice* device)
    {
        if (LogFileTakesLines())
            return std::nullopt;
        std::lock_guard lock(mutex_);
        dropIfStale();
        const auto it = values_.find(device);
        if (it == values_.end())
            return std::nullopt;
        return it->second;
    }

    // generation: AdapterSettingsGeneration() as it was before the read began.
    void keep(const HXLDevice* device, uint64_t generation, const Value& value)
    {
        std::lock_guard lock(mutex_);
        dropIfStale();
        if (generation == generation_)
            values_[device] = value;
    }

private:
    void dropIfStale()
    {
        const uint64_t now = AdapterSettingsGeneration();
        if (now != generation_) {
            values_.clear();
            generation_ = now;
        }
    }

    std::mutex mutex_;
    uint64_t generation_ = 0;
    std::unordered_map<const HXLDevice*, Value> values_;
};
