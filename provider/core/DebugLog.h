// The provider's own diagnostic log: off unless switched on, one fixed file, opened per entry.
#pragma once

#include <cstdint>

constexpr int TSLY_LOG_INFO = 0;
constexpr int TSLY_LOG_ERROR = 1;
constexpr int TSLY_LOG_DEBUG = 2;

extern "C" {
// Decides once per process whether the log is on (environment variable or registry).
void TSLY_FC_PRVDR_InitDebugLog(void);
void TSLY_FC_PRVDR_LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
}

bool TSLY_FC_PRVDR_IsLogEnabled();
// The entry's time text for a local time: "Sat Dec 26 01:05:09 PM" (false when out of range).
bool TSLY_FC_PRVDR_FormatLogTime(const struct tm& local, char* out, std::size_t size);

#define TSLY_LOG_ENTER() TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", __func__, __LINE__, __func__)
#define TSLY_LOG_EXIT() TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", __func__, __LINE__, __func__)
