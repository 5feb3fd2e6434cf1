#include "AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

TempBeside::TempBeside(const std::string& target)
{
    std::filesystem::path p(target);
    path_ = (p.parent_path() / ("." + p.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(path_.data());
    if (fd < 0) {
        path_.clear();
        return;
    }
    stream_ = ::fdopen(fd, "w");
    if (stream_ == nullptr)
        ::close(fd);
}

TempBeside::~TempBeside()
{
    if (stream_ != nullptr)
        std::fclose(stream_);
    if (!path_.empty() && !placed_)
        ::unlink(path_.c_str());
}

bool TempBeside::write(std::string_view text) const
{
    return stream_ != nullptr && std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
}

bool TempBeside::finish(mode_t mode)
{
    if (stream_ == nullptr)
        return false;
    bool ok = std::fflush(stream_) == 0 && ::fsync(::fileno(stream_)) == 0 && ::fchmod(::fileno(stream_), mode) == 0;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    return ok;
}

bool TempBeside::renameTo(const std::string& target)
{
    placed_ = !path_.empty() && ::rename(path_.c_str(), target.c_str()) == 0;
    return placed_;
}

bool TempBeside::linkTo(const std::string& target)
{
    return !path_.empty() && ::link(path_.c_str(), target.c_str()) == 0;
}
