<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DevelopMode</name>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Test Communication</source>
        <translation>通讯测试</translation>
    </message>
    <message>
        <source>Get File</source>
        <translation>获取文件</translation>
    </message>
    <message>
        <source>Get file from machine</source>
        <translation>从仪器获取文件</translation>
    </message>
    <message>
        <source>Burn-in Test Data</source>
        <translation>老化测试数据</translation>
    </message>
    <message>
        <source>Test Record</source>
        <translation>测试记录</translation>
    </message>
    <message>
        <source>AD Real Time Record</source>
        <translation>AD 实时记录</translation>
    </message>
    <message>
        <source>Reserve</source>
        <translation>保留</translation>
    </message>
    <message>
        <source>Export to CSV</source>
        <translation>导出为 CSV</translation>
    </message>
    <message>
        <source>Export to CSV file</source>
        <translation>导出为 CSV 文件</translation>
    </message>
    <message>
        <source>Send packet(Hexadecimal)</source>
        <translation>发送数据包（十六进制）</translation>
    </message>
    <message>
        <source>Command type, 1(char)</source>
        <translation>命令类型，1（字节）</translation>
    </message>
    <message>
        <source>Command Addition, 1(char)</source>
        <translation>命令附加码，1（字节）</translation>
    </message>
    <message>
        <source>Hex data array, [2~58](char)</source>
        <translation>十六进制数据，[2~58]（字节）</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Command Type:</source>
        <translation>命令类型：</translation>
    </message>
    <message>
        <source>Addition:</source>
        <translation>附加码：</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>数据：</translation>
    </message>
    <message>
        <source>Receive packet</source>
        <translation>接收数据包</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Save record file</source>
        <translation>保存记录文件</translation>
    </message>
    <message>
        <source>CSV file(*.csv)</source>
        <translation>CSV 文件(*.csv)</translation>
    </message>
    <message>
        <source>File open error: %1</source>
        <translation>文件打开错误：%1</translation>
    </message>
    <message>
        <source>Type input error.</source>
        <translation>类型输入错误。</translation>
    </message>
    <message>
        <source>Type can not be zero.</source>
        <translation>类型不能为零。</translation>
    </message>
    <message>
        <source>Addition input error.</source>
        <translation>附加码输入错误。</translation>
    </message>
    <message>
        <source>Data must be in the range of 2~58.</source>
        <translation>数据个数必须在 2~58 之间。</translation>
    </message>
    <message>
        <source>Data error.</source>
        <translation>数据错误。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Ignored: type %1, addition %2: %3</source>
        <translation>已忽略：类型 %1，附加码 %2：%3</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Save the test records to disk...</source>
        <translation>将测试记录保存到磁盘...</translation>
    </message>
    <message>
        <source>Save the users to disk...</source>
        <translation>将用户保存到磁盘...</translation>
    </message>
    <message>
        <source>Save the programs to disk...</source>
        <translation>将程序保存到磁盘...</translation>
    </message>
    <message>
        <source>Save the plans to disk...</source>
        <translation>将计划保存到磁盘...</translation>
    </message>
    <message>
        <source>Can't save to the disk.</source>
        <translation>无法保存到磁盘。</translation>
    </message>
    <message>
        <source>Plan Name</source>
        <translation>计划名称</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Input administrator password:</source>
        <translation>输入管理员密码：</translation>
    </message>
    <message>
        <source>Got the adminstrator privilege.</source>
        <translation>已获得管理员权限。</translation>
    </message>
    <message>
        <source>Log Off</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>The password you typed is invalid.</source>
        <translation>您输入的密码无效。</translation>
    </message>
    <message>
        <source>&lt;h2&gt;&lt;center&gt;%1 Data Manager&lt;/center&gt;&lt;/h2&gt;&lt;p&gt;&lt;center&gt;Version: %2&lt;/center&gt;&lt;/center&gt;</source>
        <translation>&lt;h2&gt;&lt;center&gt;%1 数据管理器&lt;/center&gt;&lt;/h2&gt;&lt;p&gt;&lt;center&gt;版本：%2&lt;/center&gt;&lt;/center&gt;</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Cannel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Password error.</source>
        <translation>密码错误。</translation>
    </message>
    <message>
        <source>Develop</source>
        <translation>开发</translation>
    </message>
    </context>
</TS>
