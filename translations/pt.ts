<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>AppWindow</name>
    <message>
        <source>Halvorine Tool</source>
        <translation>Ferramenta Halvorine</translation>
    </message>
    <message>
        <source>Halvorine™</source>
        <translation>Halvorine™</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Atualizar</translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation>Abrir imagem</translation>
    </message>
    <message>
        <source>New Region</source>
        <translation>Nova região</translation>
    </message>
    <message>
        <source>Save Scan</source>
        <translation>Gravar scan</translation>
    </message>
    <message>
        <source>Load Scan</source>
        <translation>Carregar scan</translation>
    </message>
    <message>
        <source>Data Recovery</source>
        <translation>Recuperação de dados</translation>
    </message>
    <message>
        <source>Disk Image</source>
        <translation>Imagem de disco</translation>
    </message>
    <message>
        <source>Drive Clone</source>
        <translation>Clonagem de disco</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ajuda</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modelo:</translation>
    </message>
    <message>
        <source>Partition type:</source>
        <translation>Tipo de partição:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Número de série:</translation>
    </message>
    <message>
        <source>Start sector:</source>
        <translation>Setor inicial:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Tamanho:</translation>
    </message>
    <message>
        <source>End sector:</source>
        <translation>Setor final:</translation>
    </message>
    <message>
        <source>Drive number:</source>
        <translation>N.º da unidade:</translation>
    </message>
    <message>
        <source>Cylinders:</source>
        <translation>Cilindros:</translation>
    </message>
    <message>
        <source>Heads:</source>
        <translation>Cabeças:</translation>
    </message>
    <message>
        <source>Sectors:</source>
        <translation>Setores:</translation>
    </message>
    <message>
        <source>Create new region</source>
        <translation>Criar nova região</translation>
    </message>
    <message>
        <source>Error occured.</source>
        <translation>Ocorreu um erro.</translation>
    </message>
    <message>
        <source>Halvorine</source>
        <translation>Halvorine</translation>
    </message>
    <message>
        <source>Moving to this page will erase current scan info, proceed?</source>
        <translation>Ir para esta página apaga as informações da análise atual. Continuar?</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Partilhar</translation>
    </message>
    <message>
        <source>A job is still running. Stop it and close the program?</source>
        <translation>Uma tarefa ainda está em curso. Pará-la e fechar o programa?</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source> bytes</source>
        <translation> bytes</translation>
    </message>
    <message>
        <source>MM/dd/yyyy</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
