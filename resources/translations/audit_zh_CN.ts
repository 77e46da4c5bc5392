<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>HistoryModel</name>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>record corrected</source>
        <translation>记录已修改</translation>
    </message>
    <message>
        <source>record deleted</source>
        <translation>记录已删除</translation>
    </message>
    <message>
        <source>user added</source>
        <translation>添加用户</translation>
    </message>
    <message>
        <source>user changed</source>
        <translation>修改用户</translation>
    </message>
    <message>
        <source>user removed</source>
        <translation>删除用户</translation>
    </message>
    <message>
        <source>program added</source>
        <translation>添加程序</translation>
    </message>
    <message>
        <source>program changed</source>
        <translation>修改程序</translation>
    </message>
    <message>
        <source>program removed</source>
        <translation>删除程序</translation>
    </message>
    <message>
        <source>plan added</source>
        <translation>添加计划</translation>
    </message>
    <message>
        <source>plan changed</source>
        <translation>修改计划</translation>
    </message>
    <message>
        <source>plan removed</source>
        <translation>删除计划</translation>
    </message>
    <message>
        <source>records stored</source>
        <translation>记录已保存</translation>
    </message>
    <message>
        <source>synchronisation</source>
        <translation>同步</translation>
    </message>
    <message>
        <source>download to the meter</source>
        <translation>下载到仪器</translation>
    </message>
    <message>
        <source>firmware announced</source>
        <translation>固件升级通知</translation>
    </message>
    <message>
        <source>firmware sent</source>
        <translation>固件已发送</translation>
    </message>
    <message>
        <source>remote command</source>
        <translation>远程命令</translation>
    </message>
    <message>
        <source>CSV export</source>
        <translation>CSV导出</translation>
    </message>
    <message>
        <source>administrator login</source>
        <translation>管理员登录</translation>
    </message>
    <message>
        <source>administrator log off</source>
        <translation>管理员注销</translation>
    </message>
    <message>
        <source>development mode entered</source>
        <translation>进入开发模式</translation>
    </message>
    <message>
        <source>development mode left</source>
        <translation>退出开发模式</translation>
    </message>
    <message>
        <source>data restored</source>
        <translation>数据已恢复</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>History</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>Enter a filter</source>
        <translation>输入过滤条件</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>导出...</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Text filter:</source>
        <translation>文本过滤:</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>Time (UTC)</source>
        <translation>时间 (UTC)</translation>
    </message>
    <message>
        <source>OS user</source>
        <translation>系统用户</translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation>管理员</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>事件</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>对象</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>详细信息</translation>
    </message>
    <message>
        <source>Hash</source>
        <translation>哈希值</translation>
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
        <source>The history is intact: %1 entries checked.</source>
        <translation>历史记录完整:已校验 %1 条。</translation>
    </message>
    <message>
        <source>The history cannot be read: %1</source>
        <translation>无法读取历史记录:%1</translation>
    </message>
    <message>
        <source>The history is broken at entry %1: an entry before it was removed or inserted.</source>
        <translation>历史记录在第 %1 条处被破坏:其前面有条目被删除或插入。</translation>
    </message>
    <message>
        <source>The history is broken at entry %1: it does not follow the entry before it.</source>
        <translation>历史记录在第 %1 条处被破坏:它与前一条不衔接。</translation>
    </message>
    <message>
        <source>The history is broken at entry %1: its content was changed.</source>
        <translation>历史记录在第 %1 条处被破坏:其内容已被修改。</translation>
    </message>
    <message>
        <source>The history is broken at entry %1: it and the entries after it were removed.</source>
        <translation>历史记录在第 %1 条处被破坏:该条及其后的条目已被删除。</translation>
    </message>
    <message>
        <source>Save the history to disk...</source>
        <translation>保存历史记录到磁盘...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Can't save to the disk.</source>
        <translation>无法保存到磁盘。</translation>
    </message>
</context>
<context>
    <name>RecordManage</name>
    <message>
        <source>Show history</source>
        <translation>显示历史记录</translation>
    </message>
    <message>
        <source>The history could not be written.</source>
        <translation>无法写入历史记录。</translation>
    </message>
    <message>
        <source>The database cannot start a transaction.</source>
        <translation>数据库无法开始事务。</translation>
    </message>
    <message>
        <source>History of the record %1 of %2 %3</source>
        <translation>记录 %1 (%2 %3) 的历史</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>History...</source>
        <translation>历史记录...</translation>
    </message>
    <message>
        <source>Show the history of changes.</source>
        <translation>显示修改历史。</translation>
    </message>
</context>
</TS>
