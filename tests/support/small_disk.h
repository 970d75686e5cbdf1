#pragma once

// A small real file system for tests of full disks: a tmpfs mounted over a
// folder for the life of the object. Mounting needs root; elsewhere
// isMounted() is false and why() says so, for the test to skip with.

#include <QString>

namespace kavo::test {

class SmallDisk {
public:
    // Mounts a tmpfs of kib KiB over folder (created when missing).
    SmallDisk(const QString& folder, int kib);
    // Unmounts; a folder still in use is detached lazily.
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return mounted_; }
    QString why() const { return why_; }
    // Takes every free byte with one filler file; false when some is left.
    bool fill();
    // Removes the filler, giving the space back.
    void release();

private:
    QString folder_;
    QString why_;
    bool mounted_ = false;
};

} // namespace kavo::test
