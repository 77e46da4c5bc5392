<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Backup</name>
    <message>
        <source>The daily copy %1 failed its check (%2); the older copies are kept. Check the database with Verify and restore a sound copy if need be.</source>
        <translation>每日副本 %1 未通过检查（%2）；已保留较早的副本。请用“校验”检查数据库，必要时恢复一份完好的副本。</translation>
    </message>
    <message>
        <source>The file was made by a newer version of the program (layout %1; this version knows up to %2).</source>
        <translation>该文件由更新版本的程序创建（结构版本 %1；本版本最高支持 %2）。</translation>
    </message>
    <message>
        <source>The backup was cancelled.</source>
        <translation>备份已取消。</translation>
    </message>
    <message>
        <source>The database %1 does not exist.</source>
        <translation>数据库 %1 不存在。</translation>
    </message>
    <message>
        <source>The file cannot be read.</source>
        <translation>无法读取该文件。</translation>
    </message>
    <message>
        <source>The file is not a database.</source>
        <translation>该文件不是数据库。</translation>
    </message>
    <message>
        <source>The database is damaged: %1</source>
        <translation>数据库已损坏：%1</translation>
    </message>
    <message>
        <source>The table %1 is missing.</source>
        <translation>缺少表 %1。</translation>
    </message>
    <message>
        <source>The table %1 does not have the columns of this program.</source>
        <translation>表 %1 的列与本程序不符。</translation>
    </message>
    <message>
        <source>The records cannot be read: %1</source>
        <translation>无法读取记录：%1</translation>
    </message>
    <message>
        <source>The file is the database in use.</source>
        <translation>该文件就是正在使用的数据库。</translation>
    </message>
    <message>
        <source>The folder %1 cannot be created.</source>
        <translation>无法创建文件夹 %1。</translation>
    </message>
</context>
<context>
    <name>Backup::Connection</name>
    <message>
        <source>Out of memory.</source>
        <translation>内存不足。</translation>
    </message>
</context>
<context>
    <name>BackupActions</name>
    <message>
        <source>Daily copy</source>
        <translation>每日副本</translation>
    </message>
    <message>
        <source>The daily copy of the data could not be made: %1</source>
        <translation>无法生成数据的每日副本：%1</translation>
    </message>
    <message>
        <source>Its contents could not be counted: %1</source>
        <translation>无法统计其内容：%1</translation>
    </message>
    <message>
        <source>Records: %1
Users: %2
Programs: %3
Plans: %4</source>
        <translation>记录：%1
用户：%2
程序：%3
计划：%4</translation>
    </message>
    <message>
        <source>Newest record: %1</source>
        <translation>最新记录：%1</translation>
    </message>
    <message>
        <source>Back up...</source>
        <translation>备份...</translation>
    </message>
    <message>
        <source>Restore...</source>
        <translation>恢复...</translation>
    </message>
    <message>
        <source>The data is kept on a database server: use the server's own backup tools.</source>
        <translation>数据保存在数据库服务器上：请使用服务器自带的备份工具。</translation>
    </message>
    <message>
        <source>Write a copy of all data to a file.</source>
        <translation>将全部数据的副本写入文件。</translation>
    </message>
    <message>
        <source>Replace all data by a copy written earlier.</source>
        <translation>用先前写入的副本替换全部数据。</translation>
    </message>
    <message>
        <source>Back up the data</source>
        <translation>备份数据</translation>
    </message>
    <message>
        <source>Database (*.db)</source>
        <translation>数据库 (*.db)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>The backup cannot replace the database in use.</source>
        <translation>备份不能覆盖正在使用的数据库。</translation>
    </message>
    <message>
        <source>Backing up the data...</source>
        <translation>正在备份数据...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The backup could not be written: %1</source>
        <translation>无法写入备份：%1</translation>
    </message>
    <message>
        <source>Back up</source>
        <translation>备份</translation>
    </message>
    <message>
        <source>The data was backed up to %1.</source>
        <translation>数据已备份到 %1。</translation>
    </message>
    <message>
        <source>Restore the data</source>
        <translation>恢复数据</translation>
    </message>
    <message>
        <source>Database (*.db);;All files (*)</source>
        <translation>数据库 (*.db);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Disconnect the device before restoring the data.</source>
        <translation>恢复数据前请先断开设备。</translation>
    </message>
    <message>
        <source>%1 cannot be restored: %2
Nothing was changed.</source>
        <translation>无法恢复 %1：%2
未做任何更改。</translation>
    </message>
    <message>
        <source>Replace all data by the copy in %1?</source>
        <translation>用 %1 中的副本替换全部数据吗？</translation>
    </message>
    <message>
        <source>The current data is kept in a file beside the database.</source>
        <translation>当前数据将保存在数据库旁边的一个文件中。</translation>
    </message>
    <message>
        <source>The data could not be restored: %1
Nothing was changed.</source>
        <translation>无法恢复数据：%1
未做任何更改。</translation>
    </message>
    <message>
        <source>The data was restored. The previous data is kept in %1.</source>
        <translation>数据已恢复。原有数据保存在 %1。</translation>
    </message>
</context>
<context>
    <name>BackupCommands</name>
    <message>
        <source>its contents could not be counted: %1</source>
        <translation>无法统计其内容：%1</translation>
    </message>
    <message>
        <source>%1 exists; add --force to replace it</source>
        <translation>%1 已存在；加上 --force 才会替换它</translation>
    </message>
</context>
</TS>
