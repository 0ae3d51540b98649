<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>DevCardDialog</name>
    <message>
        <source>主耳机</source>
        <translation>主耳机</translation>
    </message>
    <message>
        <source>从耳机</source>
        <translation>从耳机</translation>
    </message>
    <message>
        <source>升级固件版本为</source>
        <translation>升级固件版本为</translation>
    </message>
    <message>
        <source>升级失败！是否重新升级？</source>
        <translation>升级失败！是否重新升级？</translation>
    </message>
    <message>
        <source>否</source>
        <translation>否</translation>
    </message>
    <message>
        <source>固件版本：</source>
        <translation>固件版本：</translation>
    </message>
    <message>
        <source>将耳机设置为主耳机？</source>
        <translation>将耳机设置为主耳机？</translation>
    </message>
    <message>
        <source>将耳机设置为从耳机？</source>
        <translation>将耳机设置为从耳机？</translation>
    </message>
    <message>
        <source>当前为最新版本</source>
        <translation>当前为最新版本</translation>
    </message>
    <message>
        <source>当前固件版本为</source>
        <translation>当前固件版本为</translation>
    </message>
    <message>
        <source>是</source>
        <translation>是</translation>
    </message>
    <message>
        <source>是否需要升级？</source>
        <translation>是否需要升级？</translation>
    </message>
    <message>
        <source>最新固件版本为</source>
        <translation>最新固件版本为</translation>
    </message>
    <message>
        <source>有更新：</source>
        <translation>有更新：</translation>
    </message>
    <message>
        <source>设备类型未知，请选择！</source>
        <translation>设备类型未知，请选择！</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>正在退出</source>
        <translation>正在退出</translation>
    </message>
    <message>
        <source>点击屏幕扫描</source>
        <translation>点击屏幕扫描</translation>
    </message>
    <message>
        <source>请连接设备</source>
        <translation>请连接设备</translation>
    </message>
</context>
<context>
    <name>SettingsFileDialog</name>
    <message>
        <source>保存</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>设置未能保存：磁盘空间已满。请腾出空间后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>设置未能保存：磁盘空间已满。请腾出空间后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</translation>
    </message>
    <message>
        <source>设置未能保存：程序无权读取 %1。请将其设为可读后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>设置未能保存：程序无权读取 %1。请将其设为可读后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</translation>
    </message>
    <message>
        <source>设置未能保存：程序无权写入 %1。请将其设为可写后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>设置未能保存：程序无权写入 %1。请将其设为可写后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</translation>
    </message>
    <message>
        <source>设置未能保存：文件夹 %1 不存在。请创建该文件夹后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>设置未能保存：文件夹 %1 不存在。请创建该文件夹后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</translation>
    </message>
    <message>
        <source>设置未能保存（debuglog.txt 中记录了未能写入的文件）。可再按“保存”重试，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>设置未能保存（debuglog.txt 中记录了未能写入的文件）。可再按“保存”重试，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</translation>
    </message>
</context>
</TS>
