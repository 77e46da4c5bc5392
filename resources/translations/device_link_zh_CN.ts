<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ComExchange</name>
    <message>
        <source>Device Firmware Upgrade</source>
        <translation>设备固件升级</translation>
    </message>
    <message>
        <source>Synchronization</source>
        <translation>数据同步</translation>
    </message>
    <message>
        <source>Control Command</source>
        <translation>控制命令</translation>
    </message>
    <message>
        <source>Single Test</source>
        <translation>单次测试</translation>
    </message>
    <message>
        <source>Shutdown</source>
        <translation>关机</translation>
    </message>
    <message>
        <source>This module is used to update the KORAVEX device firmware program.Please make sure the KORAVEX unit is successfully connected to computer via the provided USB cable update. Do not shutdown the computer or the KORAVEX device during the update process.</source>
        <translation>本模块用于升级 KORAVEX 设备的固件程序。请确认 KORAVEX 设备已通过随机附带的 USB 数据线与电脑连接成功。升级过程中请勿关闭电脑或 KORAVEX 设备。</translation>
    </message>
    <message>
        <source>This module is used to synchronize the data between the KORAVEX device and PC. After successfully connecting the KORAVEX unit to the computer, please click "Synchronize" to upload the test results from the KORAVEX unit to the computer. After the completion of the upload, the software will automatically reminding the users Whether to clean all the data in KORAVEX device?  Click "No" the data KORAVEX device will not be deleted; Click "Yes" the test data in the device and downloaded template will be cleared, and the 'User', 'Program' and 'Plan' templates created on the computer will be downloaded into the KORAVEX device in turn to complete data synchronization.</source>
        <translation>本模块用于在 KORAVEX 设备与电脑之间同步数据。KORAVEX 设备与电脑连接成功后，请点击“数据同步”，将 KORAVEX 设备中的测试结果上传到电脑。上传完成后，软件会自动提示用户是否清除 KORAVEX 设备中的全部数据：点击“否”，设备中的数据不会被删除；点击“是”，设备中的测试数据和已下载的模板将被清除，电脑上建立的“用户”、“程序”和“计划”模板将依次下载到 KORAVEX 设备中，完成数据同步。</translation>
    </message>
    <message>
        <source>
This module is used to send control commands to the KORAVEX device, in order to realize the remote control of PC software on the KORAVEX device. There are two control commands: "Single Test " and "Shutdown"</source>
        <translation>
本模块用于向 KORAVEX 设备发送控制命令，实现电脑软件对 KORAVEX 设备的远程控制。共有两个控制命令：“单次测试”和“关机”</translation>
    </message>
    <message>
        <source>Faild</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Can't connect to the device.</source>
        <translation>无法连接到设备。</translation>
    </message>
    <message>
        <source>Failed!</source>
        <translation>失败！</translation>
    </message>
    <message>
        <source>Failed to connect!</source>
        <translation>连接失败！</translation>
    </message>
    <message>
        <source>the link is already up</source>
        <translation>连接已经建立</translation>
    </message>
    <message>
        <source>a connect reply without 3 data bytes</source>
        <translation>连接应答的数据不是 3 个字节</translation>
    </message>
    <message>
        <source>no exchange is running</source>
        <translation>没有正在进行的数据交换</translation>
    </message>
    <message>
        <source>not a frame of the single test</source>
        <translation>不是单次测试的数据帧</translation>
    </message>
    <message>
        <source>a control frame with an addition other than 0</source>
        <translation>控制帧的附加码不是 0</translation>
    </message>
    <message>
        <source>a control frame without a status byte</source>
        <translation>控制帧没有状态字节</translation>
    </message>
    <message>
        <source>the operator is asked whether the device is cleared</source>
        <translation>正在询问操作员是否清除设备数据</translation>
    </message>
    <message>
        <source>no request of the exchange waits for a reply</source>
        <translation>数据交换中没有等待应答的请求</translation>
    </message>
    <message>
        <source>not the reply the waiting request expects</source>
        <translation>不是等待中的请求所期望的应答</translation>
    </message>
    <message>
        <source>an addition the waiting request does not expect</source>
        <translation>等待中的请求不期望此附加码</translation>
    </message>
    <message>
        <source>the records reply before it again</source>
        <translation>重复的上一条记录应答</translation>
    </message>
</context>
</TS>
