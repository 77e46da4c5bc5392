<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>LimitChart</name>
    <message>
        <source>Lower %1</source>
        <translation>下限 %1</translation>
    </message>
    <message>
        <source>Upper %1</source>
        <translation>上限 %1</translation>
    </message>
    <message>
        <source>Suggested lower %1</source>
        <translation>建议下限 %1</translation>
    </message>
    <message>
        <source>Suggested upper %1</source>
        <translation>建议上限 %1</translation>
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
        <source>Current limits</source>
        <translation>当前限值</translation>
    </message>
    <message>
        <source>Suggested limits</source>
        <translation>建议限值</translation>
    </message>
</context>
<context>
    <name>LimitSuggestDialog</name>
    <message>
        <source>the suggested upper limit is above %1, the highest limit</source>
        <translation>建议的上限超过最高限值 %1</translation>
    </message>
    <message>
        <source>Method</source>
        <translation>方法</translation>
    </message>
    <message>
        <source>Baseline</source>
        <translation>基线</translation>
    </message>
    <message>
        <source>75th / 99th</source>
        <translation>第 75 / 第 99 百分位</translation>
    </message>
    <message>
        <source>50th / 99th</source>
        <translation>第 50 / 第 99 百分位</translation>
    </message>
    <message>
        <source>Log scale</source>
        <translation>对数尺度</translation>
    </message>
    <message>
        <source>Percentiles: 75th and 99th</source>
        <translation>百分位数：第 75 和第 99</translation>
    </message>
    <message>
        <source>Percentiles: 50th and 99th</source>
        <translation>百分位数：第 50 和第 99</translation>
    </message>
    <message>
        <source>Mean + 3 SD, log scale</source>
        <translation>平均值 + 3 倍标准差（对数尺度）</translation>
    </message>
    <message>
        <source>Mean + 3 SD</source>
        <translation>平均值 + 3 倍标准差</translation>
    </message>
    <message>
        <source>Pass records only</source>
        <translation>仅合格记录</translation>
    </message>
    <message>
        <source>All records</source>
        <translation>全部记录</translation>
    </message>
    <message>
        <source>Suggest limits</source>
        <translation>建议限值</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>修改</translation>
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
        <source>Records</source>
        <translation>记录数</translation>
    </message>
    <message>
        <source>Mean</source>
        <translation>平均值</translation>
    </message>
    <message>
        <source>SD</source>
        <translation>标准差</translation>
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
        <source>Suggested lower</source>
        <translation>建议下限</translation>
    </message>
    <message>
        <source>Suggested upper</source>
        <translation>建议上限</translation>
    </message>
    <message>
        <source>Pass / Caution / Fail</source>
        <translation>合格 / 警告 / 不合格</translation>
    </message>
    <message>
        <source>Under suggested limits</source>
        <translation>按建议限值</translation>
    </message>
    <message>
        <source>Remark</source>
        <translation>说明</translation>
    </message>
    <message>
        <source>Apply...</source>
        <translation>应用...</translation>
    </message>
    <message>
        <source>From</source>
        <translation>从</translation>
    </message>
    <message>
        <source>To</source>
        <translation>到</translation>
    </message>
    <message>
        <source>too few records (%1 of %2)</source>
        <translation>记录太少（%1 条，需要 %2 条）</translation>
    </message>
    <message>
        <source>loosens the upper limit (%1 → %2)</source>
        <translation>放宽上限（%1 → %2）</translation>
    </message>
    <message>
        <source>(upper limit loosened)</source>
        <translation>（上限放宽）</translation>
    </message>
    <message>
        <source>mean + 3 SD is above %1, the highest limit</source>
        <translation>平均值 + 3 倍标准差超过最高限值 %1</translation>
    </message>
    <message>
        <source>the readings vary too little for an upper limit above the lower one</source>
        <translation>读数变化太小，上限无法高于下限</translation>
    </message>
    <message>
        <source>the limits are already set so</source>
        <translation>限值已是建议值</translation>
    </message>
    <message>
        <source>another program of this test point has these limits</source>
        <translation>该测试点的另一程序已使用这些限值</translation>
    </message>
    <message>
        <source>The records could not be read: %1</source>
        <translation>无法读取记录：%1</translation>
    </message>
    <message>
        <source>The range ends before it starts.</source>
        <translation>日期范围的结束早于开始。</translation>
    </message>
    <message>
        <source>%1 records of the programs' test points in the range</source>
        <translation>范围内各程序测试点共 %1 条记录</translation>
    </message>
    <message>
        <source>Set the suggested limits for the ticked programs (%1)?</source>
        <translation>为勾选的程序（%1 个）设置建议限值？</translation>
    </message>
    <message>
        <source>the program was changed meanwhile</source>
        <translation>该程序已被修改</translation>
    </message>
    <message>
        <source>The lower and upper are not valid.</source>
        <translation>下限和上限无效。</translation>
    </message>
    <message>
        <source>The itme is already exist.</source>
        <translation>该项目已存在。</translation>
    </message>
    <message>
        <source>the database did not take the change</source>
        <translation>数据库未能保存修改</translation>
    </message>
    <message>
        <source>These programs were not changed:</source>
        <translation>以下程序未修改：</translation>
    </message>
</context>
<context>
    <name>ProgramEdit</name>
    <message>
        <source>Suggest limits...</source>
        <translation>建议限值...</translation>
    </message>
    </context>
</TS>
