#pragma once
#include <cstddef>
#include <memory>

// The seam between the protocol engine and the meter: the four hidapi steps the link needs.
// HidapiPort talks to a real meter; SimulatedPort puts SimulatedMeter behind the same calls,
// so HidThread and ComExchange run unchanged against either.
//
// Threading: read() runs on the reader thread while write() may run on the GUI thread at the
// same time (hidapi allows one reader and one writer on a handle); open() and close() run on
// the GUI thread only while no read is in progress (the reader is joined before close()).
class HidPort
{
public:
    virtual ~HidPort() = default;

    // hid_init() and, only when that succeeds, hid_open(0x0483, 0x5750, null).
    // True when a meter was opened. A failed open leaves nothing to close.
    virtual bool open() = 0;
    // hid_read_timeout(): the number of bytes read, 0 on time-out, negative on error
    // (for example when the meter was unplugged).
    virtual int read(unsigned char *buffer, std::size_t length, int timeoutMs) = 0;
    // hid_write(): the number of bytes written, negative on error.
    virtual int write(const unsigned char *data, std::size_t length) = 0;
    // hid_close() and hid_exit(). Only called after a successful open().
    virtual void close() = 0;
};

// USB identity of the meter.
namespace MeterUsb {
inline constexpr unsigned short vendorId = 0x0483;
inline constexpr unsigned short productId = 0x5750;
}
