<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ComExchange</name>
    <message>
        <source>Synchronization</source>
        <translation>数据同步</translation>
    </message>
    <message>
        <source>The device sent an invalid reply. The records received so far are stored.</source>
        <translation>设备返回的数据无效。已收到的记录均已保存。</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Clear all data on the device?</source>
        <translation>是否清除设备上的所有数据？</translation>
    </message>
    <message>
        <source>Failed!</source>
        <translation>失败！</translation>
    </message>
    <message>
        <source>The device is disconnected.</source>
        <translation>设备已断开连接。</translation>
    </message>
    <message>
        <source>Get total of the records to upload...</source>
        <translation>正在获取待上传的记录总数...</translation>
    </message>
    <message>
        <source>Uploading the test records...</source>
        <translation>正在上传测试记录...</translation>
    </message>
    <message>
        <source>The records could not be saved on this computer, so the device is not cleared.</source>
        <translation>记录无法保存到本电脑，因此未清除设备数据。</translation>
    </message>
    <message>
        <source>Downloading users to the device...</source>
        <translation>正在向设备下载用户...</translation>
    </message>
    <message>
        <source>Downloading plans to the device...</source>
        <translation>正在向设备下载计划...</translation>
    </message>
    <message>
        <source>Downloading programs to the device...</source>
        <translation>正在向设备下载程序...</translation>
    </message>
    <message>
        <source>The users, plans and programs could not be read, so the device is not cleared.</source>
        <translation>无法读取用户、计划和程序，因此未清除设备数据。</translation>
    </message>
</context>
</TS>
