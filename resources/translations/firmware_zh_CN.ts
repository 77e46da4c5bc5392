<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ComExchange</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The firmware upgrade file is invalid.</source>
        <translation>固件升级文件无效。</translation>
    </message>
    <message>
        <source>The firmware upgrade file is not signed. Nothing was sent to the device.</source>
        <translation>固件升级文件没有签名。未向设备发送任何内容。</translation>
    </message>
    <message>
        <source>The firmware upgrade file is not signed by the maker of the device. Nothing was sent to the device.</source>
        <translation>固件升级文件不是由设备制造商签名的。未向设备发送任何内容。</translation>
    </message>
    <message>
        <source>Your device may already have the latest firmware version.</source>
        <translation>您的设备可能已是最新的固件版本。</translation>
    </message>
    <message>
        <source>Device Firmware Upgrade</source>
        <translation>设备固件升级</translation>
    </message>
    <message>
        <source>Transfer the firmware to device...</source>
        <translation>正在向设备传输固件...</translation>
    </message>
    <message>
        <source>The firmware downloading is completed.</source>
        <translation>固件下载已完成。</translation>
    </message>
    <message>
        <source>Command Send</source>
        <translation>命令发送</translation>
    </message>
    <message>
        <source>Waiting for the device is measured...</source>
        <translation>正在等待设备完成测量...</translation>
    </message>
    <message>
        <source>The device isn't ready to measure.</source>
        <translation>设备尚未准备好测量。</translation>
    </message>
    <message>
        <source>The test is canceled.</source>
        <translation>测试已取消。</translation>
    </message>
    <message>
        <source>The device is busy. Try the firmware upgrade again when the running transfer has ended.</source>
        <translation>设备正忙。请在当前传输结束后再次尝试固件升级。</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>check that FILE.sig is a signature of the firmware image FILE by a known key; for a PDF, find its signature in the audit trail and say who signed it, when and with what meaning; exit 0 valid, 1 not valid or changed, 2 cannot check</source>
        <translation>检查 FILE.sig 是否为已知密钥对固件映像 FILE 的签名；对于 PDF，在审计记录中查找其签名并显示签名人、时间和含义；退出码 0 有效，1 无效或已更改，2 无法检查</translation>
    </message>
</context>
<context>
    <name>SignatureCommand</name>
    <message>
        <source>Cannot read %1.</source>
        <translation>无法读取 %1。</translation>
    </message>
    <message>
        <source>Cannot read the signature file %1.</source>
        <translation>无法读取签名文件 %1。</translation>
    </message>
    <message>
        <source>%1: valid signature by a known key.</source>
        <translation>%1：已知密钥的有效签名。</translation>
    </message>
    <message>
        <source>%1: no valid signature by a known key.</source>
        <translation>%1：没有已知密钥的有效签名。</translation>
    </message>
</context>
</TS>
