#include "hidapiport.h"

#include <hidapi.h>

HidapiPort::~HidapiPort()
{
    close();
}

bool HidapiPort::open()
{
    // A handle still open from an earlier link would leak; the engine closes first, this is a guard.
    close();
    if (hid_init() == 0)
        handle = hid_open(MeterUsb::vendorId, MeterUsb::productId, nullptr);
    return handle != nullptr;
}

int HidapiPort::read(unsigned char *buffer, std::size_t length, int timeoutMs)
{
    if (!handle)
        return -1;
    return hid_read_timeout(handle, buffer, length, timeoutMs);
}

int HidapiPort::write(const unsigned char *data, std::size_t length)
{
    if (!handle)
        return -1;
    return hid_write(handle, data, length);
}

void HidapiPort::close()
{
    if (!handle)
        return;
    hid_close(handle);
    handle = nullptr;
    hid_exit();
}
