<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MyItemDelegate</name>
    <message>
        <source> Pass</source>
        <translation> 合格</translation>
    </message>
    <message>
        <source> Caution</source>
        <translation> 警告</translation>
    </message>
    <message>
        <source> Fail</source>
        <translation> 不合格</translation>
    </message>
    <message>
        <source>Wrong!</source>
        <translation>错误!</translation>
    </message>
</context>
<context>
    <name>RecordManage</name>
    <message>
        <source>The correction could not be saved, nothing was changed:
%1
Close the program without it?</source>
        <translation>更正无法保存，未做任何更改：
%1
不保存更正就关闭程序吗？</translation>
    </message>
    <message>
        <source>The correction could not be saved, nothing was changed:
%1</source>
        <translation>更正无法保存，未做任何更改：
%1</translation>
    </message>
    <message>
        <source>The records could not be deleted, nothing was changed:
%1</source>
        <translation>记录无法删除，未做任何更改：
%1</translation>
    </message>
    <message>
        <source>Not all records could be deleted:
%1</source>
        <translation>部分记录未能删除：
%1</translation>
    </message>
    <message>
        <source>Enter a filter</source>
        <translation>输入过滤条件</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Location filter:</source>
        <translation>位置过滤:</translation>
    </message>
    <message>
        <source>Plan filter:</source>
        <translation>计划过滤:</translation>
    </message>
    <message>
        <source>User ID filter:</source>
        <translation>用户过滤:</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>SerialMac</source>
        <translation>仪器序列号</translation>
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
        <source>Program</source>
        <translation>程序</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>Surface</source>
        <translation>表面</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>RLU</source>
        <translation>RLU</translation>
    </message>
    <message>
        <source>Lower</source>
        <translation>下限</translation>
    </message>
    <message>
        <source>Upper</source>
        <translation>上限</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The date of start greater than end!</source>
        <translation>开始日期大于结束日期!</translation>
    </message>
    <message>
        <source>Delet the selected items?</source>
        <translation>删除所选的记录?</translation>
    </message>
    <message>
        <source>Records Clear</source>
        <translation>删除记录</translation>
    </message>
    <message>
        <source>Deleting the selected items...</source>
        <translation>正在删除所选的记录...</translation>
    </message>
    <message>
        <source>This record was removed meanwhile (on another computer or by another program), so your correction was not saved.
The page now shows the records as they are stored.</source>
        <translation>此记录已被删除（在另一台计算机上或由其他程序），因此您的更正未保存。
页面现在显示已保存的记录。</translation>
    </message>
    <message>
        <source>This record was changed meanwhile (on another computer or by another program), so your correction was not saved.
The page now shows the record as it is stored; make your correction again if it is still needed.</source>
        <translation>此记录已被更改（在另一台计算机上或由其他程序），因此您的更正未保存。
页面现在显示已保存的该记录；如仍需要，请重新进行更正。</translation>
    </message>
    <message>
        <source>%1 records listed: %2 pass, %3 caution, %4 fail</source>
        <translation>列出 %1 条记录：合格 %2，警告 %3，不合格 %4</translation>
    </message>
</context>
</TS>
