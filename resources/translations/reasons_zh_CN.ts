<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ReasonDialog</name>
    <message>
        <source>Typing error</source>
        <translation>输入错误</translation>
    </message>
    <message>
        <source>Wrong test point</source>
        <translation>测试点错误</translation>
    </message>
    <message>
        <source>Retest</source>
        <translation>重新测试</translation>
    </message>
    <message>
        <source>Limits revised</source>
        <translation>限值已修订</translation>
    </message>
    <message>
        <source>Reason for the change</source>
        <translation>更改原因</translation>
    </message>
    <message>
        <source>Why is this record corrected?</source>
        <translation>为什么更正这条记录？</translation>
    </message>
    <message>
        <source>Why is this removed?</source>
        <translation>为什么删除？</translation>
    </message>
    <message>
        <source>Why is this changed?</source>
        <translation>为什么更改？</translation>
    </message>
    <message>
        <source>Why are these limits set?</source>
        <translation>为什么设置这些限值？</translation>
    </message>
    <message>
        <source>Pick a reason or type your own.</source>
        <translation>请选择一个原因，或自行输入。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>The window was locked after %1 minutes without use. Log in again, or as another person; nothing on screen is lost.</source>
        <translation>窗口已在 %1 分钟无操作后锁定。请重新登录，或由其他人登录；屏幕上的内容不会丢失。</translation>
    </message>
    <message>
        <source>Your account was disabled or its role was changed on another computer. Log in again; nothing on screen is lost.</source>
        <translation>您的账户已在另一台计算机上被停用或角色已更改。请重新登录；屏幕上的内容不会丢失。</translation>
    </message>
    <message>
        <source>Close the program? What has not been written yet is lost.</source>
        <translation>关闭程序吗？尚未写入的内容将会丢失。</translation>
    </message>
</context>
<context>
    <name>HistoryModel</name>
    <message>
        <source>Reason</source>
        <translation>原因</translation>
    </message>
</context>
</TS>
