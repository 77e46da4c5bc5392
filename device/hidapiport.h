#pragma once
#include "hidport.h"

struct hid_device_;

// The real meter through hidapi (hidraw backend on Linux).
class HidapiPort : public HidPort
{
public:
    HidapiPort() = default;
    // Closes a handle that is still open; the owner joins the reader before destroying the port.
    ~HidapiPort() override;
    HidapiPort(const HidapiPort &) = delete;
    HidapiPort &operator=(const HidapiPort &) = delete;

    bool open() override;
    int read(unsigned char *buffer, std::size_t length, int timeoutMs) override;
    int write(const unsigned char *data, std::size_t length) override;
    void close() override;

private:
    hid_device_ *handle = nullptr;
};
