<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ConclusionPage</name>
    <message>
        <source>Everything is ready.</source>
        <translation>一切就绪。</translation>
    </message>
    <message>
        <source>Click the 'Finish' button to confirm.</source>
        <translation>点击“完成”按钮确认。</translation>
    </message>
</context>
<context>
    <name>DatePage</name>
    <message>
        <source>Time Range</source>
        <translation>时间范围</translation>
    </message>
    <message>
        <source>Time Period:</source>
        <translation>时间周期：</translation>
    </message>
    <message>
        <source>None(Unlimited)</source>
        <translation>无(不限)</translation>
    </message>
    <message>
        <source>Specific date range</source>
        <translation>指定日期范围</translation>
    </message>
    <message>
        <source>Daily Report</source>
        <translation>日报表</translation>
    </message>
    <message>
        <source>Weekly Report</source>
        <translation>周报表</translation>
    </message>
    <message>
        <source>Month Report</source>
        <translation>月报表</translation>
    </message>
    <message>
        <source>Yearly Report</source>
        <translation>年报表</translation>
    </message>
    <message>
        <source>Count of Periods:</source>
        <translation>周期数：</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Start Date:</source>
        <translation>开始日期：</translation>
    </message>
    <message>
        <source>End Date:</source>
        <translation>结束日期：</translation>
    </message>
    <message>
        <source> Periods</source>
        <translation> 个周期</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The date of start greater than end!</source>
        <translation>开始日期晚于结束日期！</translation>
    </message>
</context>
<context>
    <name>IntroPage</name>
    <message>
        <source>Filename</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Set the filename.</source>
        <translation>设置文件名。</translation>
    </message>
    <message>
        <source>Filename:</source>
        <translation>文件名：</translation>
    </message>
    <message>
        <source>Do not save the report.</source>
        <translation>不保存报表。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The filename shouldn't be empty.</source>
        <translation>文件名不能为空。</translation>
    </message>
    <message>
        <source>The filename can't be used: it must not contain "/" or "\" or control characters, must not be "." or "..", and must be at most 251 bytes long.</source>
        <translation>该文件名不可用：不能包含“/”、“\”或控制字符，不能是“.”或“..”，长度不能超过 251 字节。</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Waring</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>There are no test results that match the report criteria.</source>
        <translation>没有符合报表条件的测试结果。</translation>
    </message>
    <message>
        <source>User:</source>
        <translation>用户：</translation>
    </message>
    <message>
        <source>Plan:</source>
        <translation>计划：</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>位置：</translation>
    </message>
    <message>
        <source>All Data</source>
        <translation>全部数据</translation>
    </message>
    <message>
        <source>Specified Time</source>
        <translation>指定时间</translation>
    </message>
    <message>
        <source>Day Trend</source>
        <translation>日趋势</translation>
    </message>
    <message>
        <source>Week Trend</source>
        <translation>周趋势</translation>
    </message>
    <message>
        <source>Month Trend</source>
        <translation>月趋势</translation>
    </message>
    <message>
        <source>Year Trend</source>
        <translation>年趋势</translation>
    </message>
    <message>
        <source> Report</source>
        <translation>报表</translation>
    </message>
</context>
<context>
    <name>ReportEdit</name>
    <message>
        <source>The folder %1 was kept because it holds other files.</source>
        <translation>文件夹 %1 中还有其他文件，因此保留了该文件夹。</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Delete the selected items?</source>
        <translation>删除选中的项目？</translation>
    </message>
</context>
<context>
    <name>TransWizard</name>
    <message>
        <source>Creat report Wizard</source>
        <translation>创建报表向导</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>User</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Plan</source>
        <translation>计划</translation>
    </message>
    <message>
        <source>ATP_</source>
        <translation>ATP_</translation>
    </message>
</context>
<context>
    <name>TypePage</name>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Select the type to create.
</source>
        <translation>选择要创建的类型。
</translation>
    </message>
    <message>
        <source>Created by</source>
        <translation>创建依据</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>Plan</source>
        <translation>计划</translation>
    </message>
    <message>
        <source>User</source>
        <translation>用户</translation>
    </message>
</context>
</TS>
