<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>%1 was made by a newer version of the program (layout %2; this version knows up to %3). Use the newer version.</source>
        <translation>%1 由更新版本的程序创建（结构版本 %2；本版本最高支持 %3）。请使用更新的版本。</translation>
    </message>
    <message>
        <source>%1 is missing. Reinstalling does not bring its data back: put a backup in its place with Restore (koravex --restore FILE --yes); the daily copies are in %2.</source>
        <translation>%1 不存在。重新安装不会恢复其中的数据：请用恢复功能（koravex --restore FILE --yes）把备份放回原处；每日副本位于 %2。</translation>
    </message>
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
    <message>
        <source>The database setting is not a usable PostgreSQL address:
%1</source>
        <translation>数据库设置不是可用的 PostgreSQL 地址：
%1</translation>
    </message>
    <message>
        <source>Database password</source>
        <translation>数据库密码</translation>
    </message>
    <message>
        <source>Password for %1:</source>
        <translation>%1 的密码：</translation>
    </message>
    <message>
        <source>The database server %1 refused the login.
%2</source>
        <translation>数据库服务器 %1 拒绝了登录。
%2</translation>
    </message>
    <message>
        <source>The database %1 does not exist on its server.
%2</source>
        <translation>服务器上不存在数据库 %1。
%2</translation>
    </message>
    <message>
        <source>The database server %1 cannot be reached.
%2</source>
        <translation>无法连接数据库服务器 %1。
%2</translation>
    </message>
    <message>
        <source>The database %1 holds a schema of version %2, which this program does not know.</source>
        <translation>数据库 %1 的结构版本为 %2，本程序无法识别。</translation>
    </message>
    <message>
        <source>The database %1 holds no KORAVEX data.
Provision it with: koravex --provision</source>
        <translation>数据库 %1 中没有 KORAVEX 数据。
请用以下命令初始化：koravex --provision</translation>
    </message>
    <message>
        <source>The connection to the database server %1 was lost.
The program reconnects by itself when the server is back; nothing that could not be written is lost.</source>
        <translation>与数据库服务器 %1 的连接已断开。
服务器恢复后程序会自动重新连接；未能写入的内容不会丢失。</translation>
    </message>
    <message>
        <source>Connected to the database server again.</source>
        <translation>已重新连接到数据库服务器。</translation>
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
