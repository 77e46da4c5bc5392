<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>PlanEdit</name>
    <message>
        <source>Plan</source>
        <translation>计划</translation>
    </message>
    <message>
        <source>Add a new plan</source>
        <translation>添加新计划</translation>
    </message>
    <message>
        <source>Delete the selected plan</source>
        <translation>删除选中的计划</translation>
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
        <source>Lower</source>
        <translation>下限</translation>
    </message>
    <message>
        <source>Upper</source>
        <translation>上限</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Add the detail</source>
        <translation>添加明细</translation>
    </message>
    <message>
        <source>Delete the detail</source>
        <translation>删除明细</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The program template is empty!</source>
        <translation>程序模板为空！</translation>
    </message>
    <message>
        <source>The name is already exist!</source>
        <translation>该名称已存在！</translation>
    </message>
    <message>
        <source>The name shouldn&apos;t be empty!</source>
        <translation>名称不能为空！</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Delete the selected items?</source>
        <translation>删除选中的项目？</translation>
    </message>
    <message>
        <source>Waring</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>No items selected.</source>
        <translation>未选中任何项目。</translation>
    </message>
    <message>
        <source>The programs shouldn&apos;t be empty!</source>
        <translation>程序不能为空！</translation>
    </message>
    <message>
        <source>Update plans...</source>
        <translation>正在更新计划...</translation>
    </message>
</context>
<context>
    <name>ProgramEdit</name>
    <message>
        <source>Add a new program</source>
        <translation>添加新程序</translation>
    </message>
    <message>
        <source>Delete the selected program</source>
        <translation>删除选中的程序</translation>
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
        <source>Lower</source>
        <translation>下限</translation>
    </message>
    <message>
        <source>Upper</source>
        <translation>上限</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>The cell shouldn&apos;t be empty.</source>
        <translation>单元格不能为空。</translation>
    </message>
    <message>
        <source>The itme is already exist.</source>
        <translation>该项目已存在。</translation>
    </message>
    <message>
        <source>The lower and upper are not valid.</source>
        <translation>下限和上限无效。</translation>
    </message>
    <message>
        <source>The name you typed is too long.</source>
        <translation>输入的名称太长。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Remove this item?</source>
        <translation>删除此项目？</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Delete the selected programs,the plans will also be changed.
Continue?</source>
        <translation>删除选中的程序，计划也将随之更改。
是否继续？</translation>
    </message>
</context>
<context>
    <name>UserEdit</name>
    <message>
        <source>Add a new user ID</source>
        <translation>添加新用户</translation>
    </message>
    <message>
        <source>Delete the selected user ID</source>
        <translation>删除选中的用户</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Delete the selected items?</source>
        <translation>删除选中的项目？</translation>
    </message>
    <message>
        <source>The name shouldn&apos;t be empty.</source>
        <translation>名称不能为空。</translation>
    </message>
    <message>
        <source>The name is already exist.</source>
        <translation>该名称已存在。</translation>
    </message>
    <message>
        <source>The name you typed is too long.</source>
        <translation>输入的名称太长。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Remove this item?</source>
        <translation>删除此项目？</translation>
    </message>
</context>
<context>
    <name>ChangedElsewhere</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>This row was removed on another computer meanwhile, so your change was not saved.
The page now shows the rows as they are stored.</source>
        <translation>此行已在另一台计算机上被删除，因此您的更改未保存。
页面现在显示已保存的各行。</translation>
    </message>
    <message>
        <source>This row was changed on another computer meanwhile, so your change was not saved.
The page now shows the row as it is stored; make your change again if it is still needed.</source>
        <translation>此行已在另一台计算机上被更改，因此您的更改未保存。
页面现在显示已保存的该行；如仍需要，请重新进行更改。</translation>
    </message>
</context>
<context>
    <name>WordFilter</name>
    <message>
        <source>A name holds letters and digits only, as the meter requires; removed: %1</source>
        <translation>名称只能包含字母和数字（仪器的要求）；已删除：%1</translation>
    </message>
    <message>
        <source>space</source>
        <translation>空格</translation>
    </message>
</context>
</TS>
