<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ComExchange</name>
    <message>
        <source>Take the meter&apos;s users and programs</source>
        <translation>导入仪器中的用户和程序</translation>
    </message>
    <message>
        <source>Adds the users and programs the meter sent with the last synchronization to this PC&apos;s User and Program pages.</source>
        <translation>把仪器在上次同步时发送的用户和程序添加到本电脑的“用户”和“程序”页。</translation>
    </message>
</context>
<context>
    <name>GettingStarted</name>
    <message>
        <source>Getting started</source>
        <translation>入门指南</translation>
    </message>
    <message>
        <source>1. Connect the meter</source>
        <translation>1. 连接仪器</translation>
    </message>
    <message>
        <source>Plug the meter into this PC with its USB cable and switch it on, then choose %1. The status bar says %2 once the link is up.</source>
        <translation>用随附的 USB 线把仪器连接到本电脑并开机，然后选择 %1。连接建立后，状态栏显示 %2</translation>
    </message>
    <message>
        <source>2. Synchronize</source>
        <translation>2. 同步</translation>
    </message>
    <message>
        <source>On the %1 page press %2: the meter&apos;s test results come to this PC and the status bar says how many were new. You are then asked %3 Answer No as long as this PC does not hold the meter&apos;s users and programs: Yes clears the meter and gives it this PC&apos;s users, programs and plans.</source>
        <translation>在 %1 页按 %2：仪器的检测结果传到本电脑，状态栏显示其中新增了多少条。随后会询问 %3 只要本电脑还没有仪器的用户和程序，就请回答“否”：回答“是”会清空仪器，并把本电脑的用户、程序和计划写入仪器。</translation>
    </message>
    <message>
        <source>3. Set up users, programs and plans</source>
        <translation>3. 设置用户、程序和计划</translation>
    </message>
    <message>
        <source>The first synchronization offers to take the meter&apos;s users and programs into this PC; %1 on the %2 page does the same at any time. Names lose their spaces and commas, as the meter requires. Add or change users on the %3 page, test points with their lower and upper limits on the %4 page, and the rounds of test points on the %5 page. The next synchronization answered with Yes sends them to the meter.</source>
        <translation>第一次同步后，程序会提议把仪器的用户和程序导入本电脑；随时也可以在 %2 页按 %1 完成同样的操作。按照仪器的要求，名称中的空格和逗号会被去掉。在 %3 页添加或修改用户，在 %4 页添加检测点及其下限和上限，在 %5 页安排检测点的巡检计划。下次同步时回答“是”，这些设置就会写入仪器。</translation>
    </message>
    <message>
        <source>4. Look at the results and make reports</source>
        <translation>4. 查看结果并生成报告</translation>
    </message>
    <message>
        <source>The %1 page lists every test result; filter it by date, user, location or plan, and print it or export it. %2 makes a trend report by location, user or plan, shown on the %3 page, where it can be printed or saved as PDF.</source>
        <translation>%1 页列出所有检测结果；可以按日期、用户、位置或计划筛选，并打印或导出。%2 按位置、用户或计划生成趋势报告，报告显示在 %3 页，可以打印或保存为 PDF。</translation>
    </message>
    <message>
        <source>5. Keep a backup</source>
        <translation>5. 备份数据</translation>
    </message>
    <message>
        <source>%1 writes a copy of all data to a file, best on another disk or a USB stick; %2 brings such a copy back. The program also keeps a copy of its own every day. %3 shows who changed what, and when.</source>
        <translation>%1 把全部数据复制到一个文件中，最好存放在另一块磁盘或 U 盘上；%2 可以恢复这样的副本。程序每天还会自动保存一份副本。%3 显示谁在什么时候修改了什么。</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Getting started</source>
        <translation>入门指南</translation>
    </message>
    <message>
        <source>The first day with the program, step by step.</source>
        <translation>第一天使用本程序的步骤说明。</translation>
    </message>
</context>
<context>
    <name>MeterSetupActions</name>
    <message>
        <source>Take the meter&apos;s users and programs</source>
        <translation>导入仪器中的用户和程序</translation>
    </message>
    <message>
        <source>This PC has no users or programs yet. The meter sent %1 users and %2 programs with this synchronization.
Take them into the User and Program pages?</source>
        <translation>本电脑还没有用户和程序。仪器在本次同步中发送了 %1 个用户和 %2 个程序。
是否导入到“用户”和“程序”页？</translation>
    </message>
    <message>
        <source>The meter&apos;s users and programs arrive with a complete synchronization. Synchronize first.</source>
        <translation>仪器的用户和程序要在一次完整的同步中传来。请先同步。</translation>
    </message>
    <message>
        <source>Finish the user or program being typed first.</source>
        <translation>请先完成正在输入的用户或程序。</translation>
    </message>
</context>
<context>
    <name>MeterSetupImport</name>
    <message>
        <source>User &quot;%1&quot;: nothing is left of the name once spaces and signs are dropped.</source>
        <translation>用户“%1”：去掉空格和符号后名称为空。</translation>
    </message>
    <message>
        <source>User &quot;%1&quot;: the name is longer than %2 bytes.</source>
        <translation>用户“%1”：名称超过 %2 个字节。</translation>
    </message>
    <message>
        <source>User &quot;%1&quot;: this PC holds the most users it can.</source>
        <translation>用户“%1”：本电脑的用户数已达上限。</translation>
    </message>
    <message>
        <source>Program %1 (%2, %3)</source>
        <translation>程序 %1（%2，%3）</translation>
    </message>
    <message>
        <source>%1: nothing is left of a name once the signs are dropped.</source>
        <translation>%1：去掉符号后名称为空。</translation>
    </message>
    <message>
        <source>%1: a name is longer than %2 bytes.</source>
        <translation>%1：名称超过 %2 个字节。</translation>
    </message>
    <message>
        <source>%1: no stored record shows its limits; add it on the Program page.</source>
        <translation>%1：没有已保存的记录给出它的上下限；请在“程序”页添加。</translation>
    </message>
    <message>
        <source>%1: this PC holds the most programs it can.</source>
        <translation>%1：本电脑的程序数已达上限。</translation>
    </message>
    <message>
        <source>The meter&apos;s users and programs could not be written on this PC; nothing was taken.</source>
        <translation>无法把仪器的用户和程序写入本电脑；没有导入任何内容。</translation>
    </message>
    <message>
        <source>Taken from the meter: %1 users, %2 programs.</source>
        <translation>已从仪器导入：%1 个用户，%2 个程序。</translation>
    </message>
    <message>
        <source>Already on this PC and not added again: %1.</source>
        <translation>本电脑已有、未重复添加：%1 个。</translation>
    </message>
    <message>
        <source>Stored without the spaces and signs a name may not hold, as the meter requires:</source>
        <translation>按照仪器的要求，以下名称去掉了不允许的空格和符号后保存：</translation>
    </message>
    <message>
        <source>Not taken:</source>
        <translation>未导入：</translation>
    </message>
</context>
<context>
    <name>ReportCommand</name>
    <message>
        <source>wrote %1</source>
        <translation>已写入 %1</translation>
    </message>
    <message>
        <source>wrote %1 (pages: %2)</source>
        <translation>已写入 %1（页数：%2）</translation>
    </message>
</context>
<context>
    <name>BackupActions</name>
    <message>
        <source>Records: %1 (now %2)
Users: %3 (now %4)
Programs: %5 (now %6)
Plans: %7 (now %8)</source>
        <translation>记录：%1（当前 %2）
用户：%3（当前 %4）
程序：%5（当前 %6）
计划：%7（当前 %8）</translation>
    </message>
    <message>
        <source>The copy was written on %1.</source>
        <translation>该副本写于 %1。</translation>
    </message>
    <message>
        <source>The current data could not be counted: %1</source>
        <translation>无法统计当前数据：%1</translation>
    </message>
    <message>
        <source>Last backup: %1</source>
        <translation>上次备份：%1</translation>
    </message>
    <message>
        <source>No backup taken yet</source>
        <translation>尚未备份</translation>
    </message>
    <message>
        <source>When the last copy of the data was written: by Back up..., by the command line or the daily copy.</source>
        <translation>上次写出数据副本的时间：通过“备份...”、命令行或每日副本。</translation>
    </message>
</context>
<context>
    <name>LimitSuggestDialog</name>
    <message>
        <source>... and %1 more, listed in the details</source>
        <translation>……另有 %1 项，详见详细信息</translation>
    </message>
</context>
</TS>
