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
    <message>
        <source>a copy of an earlier records reply</source>
        <translation>早先一次记录应答的副本</translation>
    </message>
    <message>
        <source>a records reply that repeats part of the records received</source>
        <translation>部分重复已收到记录的记录应答</translation>
    </message>
    <message>
        <source>a reply after the last one of its phase: the phase is checked again</source>
        <translation>在本阶段最后一个应答之后到达的应答：本阶段将重新核对</translation>
    </message>
    <message>
        <source>The device sent an invalid reply.</source>
        <translation>设备返回的数据无效。</translation>
    </message>
    <message>
        <source>The replies of the device got out of step: replies came that no request had asked for, and asking again did not settle which records are the device's. The device is not cleared; synchronize again.</source>
        <translation>设备的应答与请求不同步：收到了没有请求的应答，重新询问也无法确定哪些记录属于设备。未清除设备数据；请重新同步。</translation>
    </message>
    <message>
        <source>Not every record could be saved on this computer: %1 stored, %2 not stored. The device is not cleared; its records stay on it.</source>
        <translation>并非所有记录都能保存到本电脑：已保存 %1 条，未保存 %2 条。未清除设备数据，记录仍保留在设备上。</translation>
    </message>
    <message>
        <source>Records arrived from the device while you were asked, so the device is not cleared. Synchronize again.</source>
        <translation>询问期间设备又发来了记录，因此未清除设备数据。请重新同步。</translation>
    </message>
    <message>
        <source>Clearing the device replaces its users and programs with those of this computer:
meter: %1 users, %2 programs → this PC: %3 users, %4 programs.
The device would lose its test setup. Replace it anyway?</source>
        <translation>清除设备将用本电脑的用户和程序替换设备上的用户和程序：
设备：%1 个用户，%2 个程序 → 本电脑：%3 个用户，%4 个程序。
设备将失去其测试设置。仍要替换吗？</translation>
    </message>
    <message>
        <source>Synchronization: %1 records received, %2 new, %3 already stored, %4 skipped as deleted.</source>
        <translation>数据同步：收到 %1 条记录，新增 %2 条，已存在 %3 条，因已删除而跳过 %4 条。</translation>
    </message>
    <message>
        <source>%1 not stored.</source>
        <translation>%1 条未保存。</translation>
    </message>
    <message>
        <source>The device was cleared.</source>
        <translation>设备数据已清除。</translation>
    </message>
    <message>
        <source>The device keeps its records.</source>
        <translation>设备保留其记录。</translation>
    </message>
</context>
</TS>
