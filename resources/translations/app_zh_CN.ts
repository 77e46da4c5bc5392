<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>The data folder %1 cannot be created or written.</source>
        <translation>无法创建或写入数据文件夹 %1。</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>警告！</translation>
    </message>
    <message>
        <source>The program is already running.</source>
        <translation>程序已经在运行。</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>错误！</translation>
    </message>
    <message>
        <source>The program file is lost.
Reinstall the program,please.</source>
        <translation>程序文件丢失。
请重新安装程序。</translation>
    </message>
    <message>
        <source>Database error</source>
        <translation>数据库错误</translation>
    </message>
    <message>
        <source>The database is damaged.</source>
        <translation>数据库已损坏。</translation>
    </message>
    <message>
        <source>&amp;New...</source>
        <translation>新建(&amp;N)...</translation>
    </message>
    <message>
        <source>Create a new KORAVEX statistics file</source>
        <translation>新建 KORAVEX 统计文件</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>打开(&amp;O)...</translation>
    </message>
    <message>
        <source>Open an existing KORAVEX file</source>
        <translation>打开已有的 KORAVEX 文件</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>导出(&amp;E)...</translation>
    </message>
    <message>
        <source>Save the tabel to disk</source>
        <translation>将表格保存到磁盘</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>Ctrl+X</source>
        <translation>Ctrl+X</translation>
    </message>
    <message>
        <source>Exit the application</source>
        <translation>退出程序</translation>
    </message>
    <message>
        <source>Login...</source>
        <translation>登录...</translation>
    </message>
    <message>
        <source>Change the permission.</source>
        <translation>更改权限。</translation>
    </message>
    <message>
        <source>Connect...</source>
        <translation>连接...</translation>
    </message>
    <message>
        <source>Connect to the device.</source>
        <translation>连接到设备。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Development mode</source>
        <translation>开发模式</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Option</source>
        <translation>选项(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Others</source>
        <translation>其他(&amp;O)</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>记录</translation>
    </message>
    <message>
        <source>User</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>程序</translation>
    </message>
    <message>
        <source>Plan</source>
        <translation>计划</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>报告</translation>
    </message>
    <message>
        <source>Exchange</source>
        <translation>通讯</translation>
    </message>
    <message>
        <source>Open a statistics file</source>
        <translation>打开统计文件</translation>
    </message>
    <message>
        <source>STA (*.sta)</source>
        <translation>统计文件 (*.sta)</translation>
    </message>
    <message>
        <source>Connecting to the device...</source>
        <translation>正在连接设备...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>The device is unavailable.</source>
        <translation>设备不可用。</translation>
    </message>
    <message>
        <source>Connected.</source>
        <translation>已连接。</translation>
    </message>
    <message>
        <source>Disconnect...</source>
        <translation>断开...</translation>
    </message>
    <message>
        <source>Disconnect the connection from device.</source>
        <translation>断开与设备的连接。</translation>
    </message>
    <message>
        <source>Disconnected.</source>
        <translation>已断开。</translation>
    </message>
    <message>
        <source>Pass</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>Caution</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Fail</source>
        <translation>不合格</translation>
    </message>
</context>
<context>
    <name>DatabasePreparation</name>
    <message>
        <source>Preparing the database...</source>
        <translation>正在准备数据库...</translation>
    </message>
    <message>
        <source>Preparing the database stopped: %1</source>
        <translation>数据库准备已停止：%1</translation>
    </message>
</context>
</TS>
