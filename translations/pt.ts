<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Halvorine™</source>
        <translation>Sobre o Halvorine™</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;font-size:14pt; font-weight:bold;&quot;&gt;Halvorine™&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;font-size:14pt; font-weight:bold;&quot;&gt;Halvorine™&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>Icons by &lt;a href=&quot;%1&quot;&gt;%2&lt;/a&gt;</source>
        <translation>Ícones de &lt;a href=&quot;%1&quot;&gt;%2&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;span style=&quot;font-weight:bold;&quot;&gt;Version: &lt;/span&gt;%1&lt;/p&gt;&lt;/br&gt;&lt;/br&gt;&lt;p&gt;&lt;span style=&quot;font-weight:bold;&quot;&gt;Contact: &lt;/span&gt;&lt;br&gt;&lt;a href=&quot;%2&quot;&gt;%3&lt;/a&gt;&lt;br&gt;%4&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;span style=&quot;font-weight:bold;&quot;&gt;Versão: &lt;/span&gt;%1&lt;/p&gt;&lt;/br&gt;&lt;/br&gt;&lt;p&gt;&lt;span style=&quot;font-weight:bold;&quot;&gt;Contato: &lt;/span&gt;&lt;br&gt;&lt;a href=&quot;%2&quot;&gt;%3&lt;/a&gt;&lt;br&gt;%4&lt;/p&gt;</translation>
    </message>
</context>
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
        <translation>Salvar análise</translation>
    </message>
    <message>
        <source>Load Scan</source>
        <translation>Carregar análise</translation>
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
        <translation>Clonagem de unidade</translation>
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
        <translation>Nº da unidade:</translation>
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
        <source>Error occurred.</source>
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
        <translation>Compartilhar</translation>
    </message>
    <message>
        <source>A job is still running. Stop it and close the program?</source>
        <translation>Ainda há uma tarefa em execução. Interrompê-la e fechar o programa?</translation>
    </message>
    <message>
        <source>Save the scan before closing?</source>
        <translation>Salvar a análise antes de fechar?</translation>
    </message>
    <message>
        <source>1 drive could not be read: reading disks needs administrator rights. Start the program with sudo -E, or open an image file.</source>
        <translation>Não foi possível ler 1 unidade: ler discos exige privilégios de administrador. Inicie o programa com sudo -E ou abra um arquivo de imagem.</translation>
    </message>
    <message>
        <source>%1 drives could not be read: reading disks needs administrator rights. Start the program with sudo -E, or open an image file.</source>
        <translation>Não foi possível ler %1 unidades: ler discos exige privilégios de administrador. Inicie o programa com sudo -E ou abra um arquivo de imagem.</translation>
    </message>
    <message>
        <source>The partition table of %1 could not be read, so its partitions are not listed. Select the drive and press Scan in Data Recovery to search it for lost partitions.</source>
        <translation>Não foi possível ler a tabela de partições de %1, por isso as partições dela não estão listadas. Selecione a unidade e clique em Analisar em Recuperação de dados para procurar partições perdidas nela.</translation>
    </message>
    <message>
        <source>The partition table of %1 could not be read at sector %2, so some of its partitions may be missing. Select the drive and press Scan in Data Recovery to search it for lost partitions.</source>
        <translation>Não foi possível ler a tabela de partições de %1 no setor %2, por isso algumas partições dela podem estar faltando. Selecione a unidade e clique em Analisar em Recuperação de dados para procurar partições perdidas nela.</translation>
    </message>
    <message>
        <source>Image file:</source>
        <translation>Arquivo:</translation>
    </message>
    <message>
        <source>The drive list still shows the destination as it was before the clone: reading it again now would close the scan shown in Data Recovery. Its new partitions are read as soon as that scan is closed (Options), or with Refresh.</source>
        <translation>A lista de unidades ainda mostra o destino como era antes da clonagem: lê-la de novo agora fecharia a análise mostrada em Recuperação de dados. As novas partições do destino são lidas assim que essa análise for fechada (Opções) ou com Atualizar.</translation>
    </message>
    <message>
        <source>%1 is a folder. Choose an image file.</source>
        <translation>%1 é uma pasta. Escolha um arquivo de imagem.</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2.</source>
        <translation>Não é possível ler %1: %2.</translation>
    </message>
    <message>
        <source>%1 is not an image file.</source>
        <translation>%1 não é um arquivo de imagem.</translation>
    </message>
    <message>
        <source>%1 holds %2 bytes, less than one sector of 512 bytes, so it cannot be opened as a drive.</source>
        <translation>%1 tem %2 bytes, menos que um setor de 512 bytes, por isso não pode ser aberto como unidade.</translation>
    </message>
    <message>
        <source>Minimize the window</source>
        <translation>Minimizar a janela</translation>
    </message>
    <message>
        <source>Maximize the window, or restore its size</source>
        <translation>Maximizar a janela ou restaurar seu tamanho</translation>
    </message>
    <message>
        <source>About Halvorine</source>
        <translation>Sobre o Halvorine</translation>
    </message>
    <message>
        <source>Close Halvorine</source>
        <translation>Fechar o Halvorine</translation>
    </message>
    <message>
        <source>Detect the drives again</source>
        <translation>Detectar as unidades de novo</translation>
    </message>
    <message>
        <source>Open a disk image file as a drive</source>
        <translation>Abrir um arquivo de imagem de disco como unidade</translation>
    </message>
    <message>
        <source>Add a range of sectors of the selected drive as a region to scan</source>
        <translation>Adicionar um intervalo de setores da unidade selecionada como região a analisar</translation>
    </message>
    <message>
        <source>Save the scan shown to a file, to load it again later</source>
        <translation>Salvar a análise mostrada em um arquivo, para carregá-la mais tarde</translation>
    </message>
    <message>
        <source>Load a scan saved before</source>
        <translation>Carregar uma análise salva antes</translation>
    </message>
</context>
<context>
    <name>CloneDrivesModel</name>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Unidade</translation>
    </message>
</context>
<context>
    <name>CloneWidget</name>
    <message>
        <source>Destination</source>
        <translation>Destino</translation>
    </message>
    <message>
        <source>Clone source can be either entire drive, or a single partition. Program does not allow cloning any source to the same destination drive. To proceed, click on Clone drive button or navigate to Progress tab.</source>
        <translation>A origem da clonagem pode ser uma unidade inteira ou uma única partição. O programa não permite clonar uma origem para a unidade onde ela está. Para continuar, clique no botão Clonar ou vá para a etapa Progresso.</translation>
    </message>
    <message>
        <source>Select destination device:</source>
        <translation>Selecione o dispositivo de destino:</translation>
    </message>
    <message>
        <source>Clone drive</source>
        <translation>Clonar</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progresso</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;Cloning a drive takes a while.&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt;&quot;&gt;Meanwhile you can watch a short presentation of Halvorine.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;A clonagem de uma unidade demora um pouco.&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt;&quot;&gt;Enquanto isso, você pode assistir a uma breve apresentação do Halvorine.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>about:blank</source>
        <translation>about:blank</translation>
    </message>
    <message>
        <source>Time remaining:</source>
        <translation>Tempo restante:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Resumo</translation>
    </message>
    <message>
        <source>Source device:</source>
        <translation>Dispositivo de origem:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modelo:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Número de série:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Tamanho:</translation>
    </message>
    <message>
        <source>Drive number:</source>
        <translation>Nº da unidade:</translation>
    </message>
    <message>
        <source>Partition type:</source>
        <translation>Tipo de partição:</translation>
    </message>
    <message>
        <source>Start sector:</source>
        <translation>Setor inicial:</translation>
    </message>
    <message>
        <source>End sector:</source>
        <translation>Setor final:</translation>
    </message>
    <message>
        <source>Partition size:</source>
        <translation>Tamanho da partição:</translation>
    </message>
    <message>
        <source>Sectors read:</source>
        <translation>Setores lidos:</translation>
    </message>
    <message>
        <source>Bad sectors:</source>
        <translation>Setores defeituosos:</translation>
    </message>
    <message>
        <source>Destination device:</source>
        <translation>Dispositivo de destino:</translation>
    </message>
    <message>
        <source>Sectors written:</source>
        <translation>Setores escritos:</translation>
    </message>
    <message>
        <source>Drive clone</source>
        <translation>Clonagem de unidade</translation>
    </message>
    <message>
        <source>Model: %1
Serial number: %2
Path: %3
Size: %4</source>
        <translation>Modelo: %1
Número de série: %2
Caminho: %3
Tamanho: %4</translation>
    </message>
    <message>
        <source>Partition: %1, start sector %2
</source>
        <translation>Partição: %1, setor inicial %2
</translation>
    </message>
    <message>
        <source>Clone start</source>
        <translation>Início da clonagem</translation>
    </message>
    <message>
        <source>Everything on this destination will be overwritten:

%1

Proceed with clone?</source>
        <translation>Todo o conteúdo deste destino será sobrescrito:

%1

Prosseguir com a clonagem?</translation>
    </message>
    <message>
        <source>Select destination device.</source>
        <translation>Selecione o dispositivo de destino.</translation>
    </message>
    <message>
        <source>You cannot clone on source device.</source>
        <translation>Não é possível clonar para o dispositivo de origem.</translation>
    </message>
    <message>
        <source>Destination device is too small: %1 available, %2 needed.</source>
        <translation>O dispositivo de destino é pequeno demais: %1 disponíveis, %2 necessários.</translation>
    </message>
    <message>
        <source>Drive clone created successfully</source>
        <translation>Unidade clonada com sucesso</translation>
    </message>
    <message>
        <source>Error occurred - can&apos;t open destination file</source>
        <translation>Ocorreu um erro - não é possível abrir o destino</translation>
    </message>
    <message>
        <source>Error occurred - write to destination file</source>
        <translation>Ocorreu um erro - falha na escrita no destino</translation>
    </message>
    <message>
        <source>Error occurred - destination device is on source drive</source>
        <translation>Ocorreu um erro - o dispositivo de destino está na unidade de origem</translation>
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
        <source>A drive is being cloned. Closing stops it and leaves %1 incomplete.

Stop the clone and close?</source>
        <translation>Uma unidade está sendo clonada. Se você fechar o programa, a clonagem será interrompida e o destino %1 ficará incompleto.

Interromper a clonagem e fechar?</translation>
    </message>
    <message>
        <source>The clone was stopped before its end: %1 is incomplete.</source>
        <translation>A clonagem foi interrompida antes do fim: o destino %1 está incompleto.</translation>
    </message>
    <message>
        <source>In use, so it cannot be cloned onto: %1.</source>
        <translation>Em uso, por isso não pode receber um clone: %1.</translation>
    </message>
    <message>
        <source>There is no drive in the list to clone onto.</source>
        <translation>Não há unidade na lista para receber o clone.</translation>
    </message>
    <message>
        <source>Choose the drive or partition to clone onto in the list above.</source>
        <translation>Escolha na lista acima a unidade ou partição que receberá o clone.</translation>
    </message>
    <message>
        <source>The destination is in use and cannot be written: %1.

Unmount it, or end what uses it, then press Clone drive again.</source>
        <translation>O destino está em uso e não pode ser escrito: %1.

Desmonte-o ou encerre o que o está usando e clique de novo em Clonar.</translation>
    </message>
    <message>
        <source>The destination %1 is incomplete: %2 of %3 written.</source>
        <translation>O destino %1 está incompleto: %2 de %3 escritos.</translation>
    </message>
    <message>
        <source>The destination %1 is incomplete.</source>
        <translation>O destino %1 está incompleto.</translation>
    </message>
    <message>
        <source>Nothing was written to %1.</source>
        <translation>Nada foi escrito em %1.</translation>
    </message>
    <message>
        <source>The last %1 of the source, less than a sector, were left out: the destination has no room for them.</source>
        <translation>Os últimos %1 da origem, menos de um setor, ficaram de fora: o destino não tem espaço para eles.</translation>
    </message>
    <message>
        <source>The file system of the destination cannot hold a file this large.</source>
        <translation>O sistema de arquivos do destino não suporta um arquivo tão grande.</translation>
    </message>
</context>
<context>
    <name>CopyTabWidget</name>
    <message>
        <source>Show Presentation</source>
        <translation>Ver apresentação</translation>
    </message>
    <message>
        <source>Select source device.</source>
        <translation>Selecione o dispositivo de origem.</translation>
    </message>
    <message>
        <source>Sector %1 of %2</source>
        <translation>Setor %1 de %2</translation>
    </message>
    <message>
        <source>Error occurred - wrong input data</source>
        <translation>Ocorreu um erro - dados de entrada inválidos</translation>
    </message>
    <message>
        <source>Error occurred - can&apos;t open source drive</source>
        <translation>Ocorreu um erro - não é possível abrir a unidade de origem</translation>
    </message>
    <message>
        <source>Error occurred - read from source drive</source>
        <translation>Ocorreu um erro - falha na leitura da unidade de origem</translation>
    </message>
    <message>
        <source>Stopped by user</source>
        <translation>Interrompido pelo usuário</translation>
    </message>
    <message>
        <source>The destination is full: %L1 of %L2 bytes written.</source>
        <translation>O destino está cheio: %L1 de %L2 bytes escritos.</translation>
    </message>
    <message>
        <source>The drive stopped answering (it may have been disconnected) at sector %1.</source>
        <translation>A unidade parou de responder (pode ter sido desconectada) no setor %1.</translation>
    </message>
    <message>
        <source>Partition type:</source>
        <translation>Tipo de partição:</translation>
    </message>
    <message>
        <source>Start sector:</source>
        <translation>Setor inicial:</translation>
    </message>
    <message>
        <source>End sector:</source>
        <translation>Setor final:</translation>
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
        <source>%1 is in use by another program</source>
        <translation>%1 está em uso por outro programa</translation>
    </message>
    <message>
        <source>%1 is neither a block device nor a file</source>
        <translation>%1 não é um dispositivo de bloco nem um arquivo</translation>
    </message>
    <message>
        <source>%1 exists and is not a regular file</source>
        <translation>%1 já existe e não é um arquivo comum</translation>
    </message>
    <message>
        <source>The image file has no name</source>
        <translation>O arquivo de imagem não tem nome</translation>
    </message>
    <message>
        <source>%1 was removed or replaced while it was written</source>
        <translation>%1 foi removido ou substituído enquanto era escrito</translation>
    </message>
    <message>
        <source>%1 lies on the source %2</source>
        <translation>%1 fica na origem %2</translation>
    </message>
    <message>
        <source>%1 holds %L2 bytes, too few for %L3 bytes at sector %4</source>
        <translation>%1 comporta %L2 bytes, pouco para %L3 bytes a partir do setor %4</translation>
    </message>
    <message>
        <source>%1 is mounted on %2</source>
        <translation>%1 está montado em %2</translation>
    </message>
    <message>
        <source>%1 is used as swap</source>
        <translation>%1 está em uso como área de troca</translation>
    </message>
    <message>
        <source>%1 is held by %2</source>
        <translation>%1 está em uso por %2</translation>
    </message>
    <message>
        <source>Sectors that could not be written to the destination: %1.</source>
        <translation>Setores que não puderam ser escritos no destino: %1.</translation>
    </message>
    <message>
        <source>What was written did not all reach the destination.</source>
        <translation>Nem tudo o que foi escrito chegou ao destino.</translation>
    </message>
    <message>
        <source>Sectors that could not be read from the source: %1. The copy holds zeros in their place.</source>
        <translation>Setores que não puderam ser lidos da origem: %1. A cópia tem zeros no lugar deles.</translation>
    </message>
    <message>
        <source>The source ended before its last sector.</source>
        <translation>A origem terminou antes do seu último setor.</translation>
    </message>
</context>
<context>
    <name>DisplayNames</name>
    <message>
        <source>Pictures</source>
        <translation>Imagens</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Documentos</translation>
    </message>
    <message>
        <source>Archives</source>
        <translation>Arquivos compactados</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Áudio</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vídeo</translation>
    </message>
    <message>
        <source>Drive %1</source>
        <translation>Unidade %1</translation>
    </message>
    <message>
        <source>Partition %1 %2</source>
        <translation>Partição %1 %2</translation>
    </message>
    <message>
        <source>Region %1</source>
        <translation>Região %1</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Desconhecido</translation>
    </message>
    <message>
        <source>RAW Files</source>
        <translation>Arquivos RAW</translation>
    </message>
    <message>
        <source>Dir%1</source>
        <translation>Pasta%1</translation>
    </message>
    <message>
        <source>File%1</source>
        <translation>Arquivo%1</translation>
    </message>
    <message>
        <source>GPT protective partition</source>
        <translation>partição protetora GPT</translation>
    </message>
</context>
<context>
    <name>ElemsTableModel</name>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Criado</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Modificado</translation>
    </message>
</context>
<context>
    <name>FilterDialog</name>
    <message>
        <source>Filter Window</source>
        <translation>Filtro</translation>
    </message>
    <message>
        <source>Name filter</source>
        <translation>Filtro de nome</translation>
    </message>
    <message>
        <source>*</source>
        <translation>*</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Diferenciar maiúsculas</translation>
    </message>
    <message>
        <source>Size filter</source>
        <translation>Filtro de tamanho</translation>
    </message>
    <message>
        <source>Files with size (KB):</source>
        <translation>Arquivos com tamanho (KB):</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Todos</translation>
    </message>
    <message>
        <source>Equal to</source>
        <translation>Igual a</translation>
    </message>
    <message>
        <source>Smaller than</source>
        <translation>Menor que</translation>
    </message>
    <message>
        <source>Larger than</source>
        <translation>Maior que</translation>
    </message>
    <message>
        <source>Between</source>
        <translation>Entre</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Date filter</source>
        <translation>Filtro de data</translation>
    </message>
    <message>
        <source>Elements with date:</source>
        <translation>Elementos com data:</translation>
    </message>
    <message>
        <source>On</source>
        <translation>No dia</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Depois de</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Antes de</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>FoundPartModel</name>
    <message>
        <source>Partition</source>
        <translation>Partição</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
    </message>
    <message>
        <source>Start Sector</source>
        <translation>Setor inicial</translation>
    </message>
</context>
<context>
    <name>GetRegionDialog</name>
    <message>
        <source>New Region</source>
        <translation>Nova região</translation>
    </message>
    <message>
        <source>Drive size:</source>
        <translation>Tamanho da unidade:</translation>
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
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Criar</translation>
    </message>
    <message>
        <source>Drive size: %1 Sectors (%2)</source>
        <translation>Tamanho da unidade: %1 setores (%2)</translation>
    </message>
</context>
<context>
    <name>HelpBrowser</name>
    <message>
        <source>&lt;p&gt;This page of the user guide is missing: %1&lt;/p&gt;</source>
        <translation>&lt;p&gt;Esta página do guia não foi encontrada: %1&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>HelpWidget</name>
    <message>
        <source>By Content</source>
        <translation>Conteúdo</translation>
    </message>
    <message>
        <source>By Index</source>
        <translation>Índice</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Voltar</translation>
    </message>
    <message>
        <source>Go back to the page read before (Alt+Left)</source>
        <translation>Voltar à página lida antes (Alt+Esquerda)</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Avançar</translation>
    </message>
    <message>
        <source>Go forward to the page left with Back (Alt+Right)</source>
        <translation>Avançar para a página deixada com Voltar (Alt+Direita)</translation>
    </message>
    <message>
        <source>Choose Topic</source>
        <translation>Escolher tópico</translation>
    </message>
    <message>
        <source>Choose a topic for &lt;b&gt;%1&lt;/b&gt;:</source>
        <translation>Escolha um tópico para &lt;b&gt;%1&lt;/b&gt;:</translation>
    </message>
</context>
<context>
    <name>ImageWidget</name>
    <message>
        <source>Image files (*.img, *.dsk, *.bin, *.dat)</source>
        <translation>Arquivos de imagem (*.img, *.dsk, *.bin, *.dat)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Todos os arquivos (*.*)</translation>
    </message>
    <message>
        <source>Create image</source>
        <translation>Criar imagem</translation>
    </message>
    <message>
        <source>Select path for destination image file.</source>
        <translation>Selecione o caminho do arquivo de imagem de destino.</translation>
    </message>
    <message>
        <source>Write file name for destination image file.</source>
        <translation>Digite o nome do arquivo de imagem de destino.</translation>
    </message>
    <message>
        <source>File name for destination image file cannot contain &quot;/&quot; and cannot be &quot;.&quot; or &quot;..&quot;.</source>
        <translation>O nome do arquivo de imagem de destino não pode conter &quot;/&quot; nem ser &quot;.&quot; ou &quot;..&quot;.</translation>
    </message>
    <message>
        <source>You cannot save image on source device.</source>
        <translation>Não é possível salvar a imagem no dispositivo de origem.</translation>
    </message>
    <message>
        <source>Destination object too small: %1 free, %2 needed.</source>
        <translation>O destino é pequeno demais: %1 livres, %2 necessários.</translation>
    </message>
    <message>
        <source>The file %1 already exists. It will be emptied and overwritten.

Proceed with image?</source>
        <translation>O arquivo %1 já existe. Ele será esvaziado e sobrescrito.

Prosseguir com a criação da imagem?</translation>
    </message>
    <message>
        <source>The image will be written to %1.

Proceed with image?</source>
        <translation>A imagem será escrita em %1.

Prosseguir com a criação da imagem?</translation>
    </message>
    <message>
        <source>Image start</source>
        <translation>Início da imagem</translation>
    </message>
    <message>
        <source>Image created successfully</source>
        <translation>Imagem criada com sucesso</translation>
    </message>
    <message>
        <source>Error occurred - can&apos;t open destination file</source>
        <translation>Ocorreu um erro - não é possível abrir o arquivo de destino</translation>
    </message>
    <message>
        <source>Error occurred - write to destination file</source>
        <translation>Ocorreu um erro - falha na escrita no arquivo de destino</translation>
    </message>
    <message>
        <source>Error occurred - destination file is on source drive</source>
        <translation>Ocorreu um erro - o arquivo de destino está na unidade de origem</translation>
    </message>
    <message>
        <source>An image is being created. Closing stops it and leaves the image file %1 incomplete.

Stop the copy and close?</source>
        <translation>Uma imagem está sendo criada. Se você fechar o programa, a cópia será interrompida e o arquivo de imagem %1 ficará incompleto.

Interromper a cópia e fechar?</translation>
    </message>
    <message>
        <source>The copy was stopped before its end: the image file %1 is incomplete.</source>
        <translation>A cópia foi interrompida antes do fim: o arquivo de imagem %1 está incompleto.</translation>
    </message>
    <message>
        <source>The image file %1 is incomplete: %2 of %3 written.</source>
        <translation>O arquivo de imagem %1 está incompleto: %2 de %3 escritos.</translation>
    </message>
    <message>
        <source>The image file %1 is incomplete.</source>
        <translation>O arquivo de imagem %1 está incompleto.</translation>
    </message>
    <message>
        <source>Nothing was written to %1.</source>
        <translation>Nada foi escrito em %1.</translation>
    </message>
    <message>
        <source>The file system of the destination cannot hold a file this large.</source>
        <translation>O sistema de arquivos do destino não suporta um arquivo tão grande.</translation>
    </message>
</context>
<context>
    <name>ImageWidgetClass</name>
    <message>
        <source>Destination</source>
        <translation>Destino</translation>
    </message>
    <message>
        <source>Image file can be created from entire drive or partition. Created file is exact copy of all sectors of source element, no additional headers or data is included. Destination file must be on drive or partition different than source (depending on source type). To proceed, click on Create image button or navigate to Progress tab.</source>
        <translation>Você pode criar um arquivo de imagem de uma unidade inteira ou de uma partição. O arquivo criado é uma cópia exata de todos os setores da origem, sem cabeçalhos nem dados adicionais. O arquivo de destino deve estar em uma unidade ou partição diferente da origem (conforme o tipo de origem). Para continuar, clique no botão Criar imagem ou vá para a etapa Progresso.</translation>
    </message>
    <message>
        <source>Select destination path:</source>
        <translation>Selecione o caminho de destino:</translation>
    </message>
    <message>
        <source>Filter:</source>
        <translation>Filtro:</translation>
    </message>
    <message>
        <source>File name:</source>
        <translation>Nome do arquivo:</translation>
    </message>
    <message>
        <source>Create image</source>
        <translation>Criar imagem</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progresso</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;Creating an image takes a while.&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt;&quot;&gt;Meanwhile you can watch a short presentation of Halvorine.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:16pt; font-weight:600;&quot;&gt;A criação de uma imagem demora um pouco.&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt;&quot;&gt;Enquanto isso, você pode assistir a uma breve apresentação do Halvorine.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>about:blank</source>
        <translation>about:blank</translation>
    </message>
    <message>
        <source>Time remaining:</source>
        <translation>Tempo restante:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Resumo</translation>
    </message>
    <message>
        <source>Source device:</source>
        <translation>Dispositivo de origem:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modelo:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Número de série:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Tamanho:</translation>
    </message>
    <message>
        <source>Drive number:</source>
        <translation>Nº da unidade:</translation>
    </message>
    <message>
        <source>Partition type:</source>
        <translation>Tipo de partição:</translation>
    </message>
    <message>
        <source>Start sector:</source>
        <translation>Setor inicial:</translation>
    </message>
    <message>
        <source>End sector:</source>
        <translation>Setor final:</translation>
    </message>
    <message>
        <source>Partition size:</source>
        <translation>Tamanho da partição:</translation>
    </message>
    <message>
        <source>Sectors read:</source>
        <translation>Setores lidos:</translation>
    </message>
    <message>
        <source>Bad sectors:</source>
        <translation>Setores defeituosos:</translation>
    </message>
    <message>
        <source>Destination file:</source>
        <translation>Arquivo de destino:</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Caminho:</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nome:</translation>
    </message>
    <message>
        <source>Sectors written:</source>
        <translation>Setores escritos:</translation>
    </message>
    <message>
        <source>Write errors:</source>
        <translation>Erros de escrita:</translation>
    </message>
</context>
<context>
    <name>PreviewWindow</name>
    <message>
        <source>Preview Window</source>
        <translation>Pré-visualização</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot;font-size:18pt; font-weight:600; color:#d00000;&quot;&gt;NO PREVIEW AVAILABLE&lt;/span&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot;font-size:18pt; font-weight:600; color:#d00000;&quot;&gt;PRÉ-VISUALIZAÇÃO INDISPONÍVEL&lt;/span&gt;&lt;/p&gt;</translation>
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
        <translation>dd/MM/yyyy</translation>
    </message>
</context>
<context>
    <name>RecoveryWidget</name>
    <message>
        <source>Options</source>
        <translation>Opções</translation>
    </message>
    <message>
        <source>To optimize the data recovery process, please choose the options below:</source>
        <translation>Para otimizar a recuperação de dados, escolha as opções abaixo:</translation>
    </message>
    <message>
        <source>Default settings</source>
        <translation>Configuração padrão</translation>
    </message>
    <message>
        <source>Deleted files recovery</source>
        <translation>Recuperar arquivos apagados</translation>
    </message>
    <message>
        <source>Enhanced scan</source>
        <translation>Análise aprofundada</translation>
    </message>
    <message>
        <source>Fast partitions search</source>
        <translation>Busca rápida de partições</translation>
    </message>
    <message>
        <source>Advanced options</source>
        <translation>Opções avançadas</translation>
    </message>
    <message>
        <source>Scan type:</source>
        <translation>Tipo de análise:</translation>
    </message>
    <message>
        <source>Simple</source>
        <translation>Simples</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avançada</translation>
    </message>
    <message>
        <source>Search for files:</source>
        <translation>Procurar arquivos:</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>Apagados</translation>
    </message>
    <message>
        <source>ReadOnly</source>
        <translation>Somente leitura</translation>
    </message>
    <message>
        <source>Hidden</source>
        <translation>Ocultos</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
    <message>
        <source>RAW</source>
        <translation>RAW</translation>
    </message>
    <message>
        <source>Scan for filesystems:</source>
        <translation>Sistemas de arquivos:</translation>
    </message>
    <message>
        <source>NTFS</source>
        <translation>NTFS</translation>
    </message>
    <message>
        <source>EXFAT</source>
        <translation>EXFAT</translation>
    </message>
    <message>
        <source>FAT32</source>
        <translation>FAT32</translation>
    </message>
    <message>
        <source>FAT16</source>
        <translation>FAT16</translation>
    </message>
    <message>
        <source>FAT12</source>
        <translation>FAT12</translation>
    </message>
    <message>
        <source>Scan range:</source>
        <translation>Intervalo a analisar:</translation>
    </message>
    <message>
        <source>Start sector:</source>
        <translation>Setor inicial:</translation>
    </message>
    <message>
        <source>The first sector to search.</source>
        <translation>O primeiro setor a analisar.</translation>
    </message>
    <message>
        <source>End sector:</source>
        <translation>Setor final:</translation>
    </message>
    <message>
        <source>The last sector to search, itself included.</source>
        <translation>O último setor a analisar, incluído na análise.</translation>
    </message>
    <message>
        <source>Use FAT copy</source>
        <translation>Usar cópia da FAT</translation>
    </message>
    <message>
        <source>Use MFT Mirror</source>
        <translation>Usar espelho da MFT</translation>
    </message>
    <message>
        <source>Search for RAW file headers</source>
        <translation>Procurar cabeçalhos RAW</translation>
    </message>
    <message>
        <source>Create log file</source>
        <translation>Criar arquivo de log</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Analisar</translation>
    </message>
    <message>
        <source>about:blank</source>
        <translation>about:blank</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Found partitions</source>
        <translation>Partições</translation>
    </message>
    <message>
        <source>Recovery tree</source>
        <translation>Resultados</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Pré-visualizar</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtrar</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Procurar</translation>
    </message>
    <message>
        <source>Selected files: 0</source>
        <translation>Arquivos selecionados: 0</translation>
    </message>
    <message>
        <source>Selected folders: 0</source>
        <translation>Pastas selecionadas: 0</translation>
    </message>
    <message>
        <source>Recovery size: 0B</source>
        <translation>Tamanho a recuperar: 0B</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Salvar</translation>
    </message>
    <message>
        <source>Save files</source>
        <translation>Salvar arquivos</translation>
    </message>
    <message>
        <source>Current:</source>
        <translation>Atual:</translation>
    </message>
    <message>
        <source>Time remaining:</source>
        <translation>Tempo restante:</translation>
    </message>
    <message>
        <source>timeVal</source>
        <translation>timeVal</translation>
    </message>
    <message>
        <source>Show Presentation</source>
        <translation>Ver apresentação</translation>
    </message>
    <message>
        <source>&lt;p style=&quot;font-size:14pt; font-weight:bold;&quot;&gt;Your files are being recovered.&lt;/p&gt;&lt;p&gt;Meanwhile, see what Halvorine can do for you.&lt;/p&gt;</source>
        <translation>&lt;p style=&quot;font-size:14pt; font-weight:bold;&quot;&gt;Seus arquivos estão sendo recuperados.&lt;/p&gt;&lt;p&gt;Enquanto isso, veja tudo o que o Halvorine pode fazer por você.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Selected files: %1</source>
        <translation>Arquivos selecionados: %1</translation>
    </message>
    <message>
        <source>Selected folders: %1</source>
        <translation>Pastas selecionadas: %1</translation>
    </message>
    <message>
        <source>Recovery size: %1</source>
        <translation>Tamanho a recuperar: %1</translation>
    </message>
    <message>
        <source>Another operation is still running. Try again when it has ended.</source>
        <translation>Ainda há outra operação em execução. Tente novamente quando terminar.</translation>
    </message>
    <message>
        <source>Current element:</source>
        <translation>Elemento atual:</translation>
    </message>
    <message>
        <source>Found files:</source>
        <translation>Arquivos encontrados:</translation>
    </message>
    <message>
        <source>Found folders:</source>
        <translation>Pastas encontradas:</translation>
    </message>
    <message>
        <source>Current sector:</source>
        <translation>Setor atual:</translation>
    </message>
    <message>
        <source>Boot sectors:</source>
        <translation>Setores de boot:</translation>
    </message>
    <message>
        <source>Found MFT:</source>
        <translation>MFT encontradas:</translation>
    </message>
    <message>
        <source>Found FAT:</source>
        <translation>FAT encontradas:</translation>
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
        <source>Scan start</source>
        <translation>Início da análise</translation>
    </message>
    <message>
        <source>Proceed with scan?</source>
        <translation>Prosseguir com a análise?</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Scan details:&lt;/p&gt;&lt;p&gt;The default scan searches the whole partition for the entries of the file system found on it (FAT / NTFS / exFAT). These entries are kept and the program tries to rebuild the folder tree from them. All deleted elements are included in the results as well.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Detalhes da análise:&lt;/p&gt;&lt;p&gt;A configuração padrão analisa a partição inteira em busca das entradas do sistema de arquivos nela identificado (FAT / NTFS / exFAT). Essas entradas são mantidas e o programa tenta reconstruir a estrutura de pastas a partir delas. Todos os elementos apagados também são incluídos nos resultados.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Scan details:&lt;/p&gt;&lt;p&gt;This scan simply walks the partition&apos;s folders one by one. If the folder structure is damaged, the program rebuilds the tree from the entries it can still reach only. However, because it reads only a small part of the partition, it is much faster than the advanced scans. This scan is useful only for restoring elements deleted in the system.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Detalhes da análise:&lt;/p&gt;&lt;p&gt;Este tipo de análise percorre a partição de forma simples e recursiva. Se a estrutura de pastas estiver danificada, o programa reconstrói a árvore apenas a partir das entradas acessíveis. No entanto, como só trabalha com uma pequena região da partição, é muito mais rápida do que as análises avançadas. Esta análise só é útil para restaurar elementos apagados no sistema.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Scan details:&lt;/p&gt;&lt;p&gt;The enhanced scan searches the whole partition for the entries of the file system found on it, and also for RAW file headers. It is slow but gives the best results: even where the entries of elements are completely erased, the program can recover part of the user&apos;s data by saving RAW files.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Detalhes da análise:&lt;/p&gt;&lt;p&gt;A análise aprofundada analisa a partição inteira em busca das entradas do sistema de arquivos identificado e também de cabeçalhos de arquivos RAW. É lenta, mas dá os melhores resultados: mesmo que as entradas dos elementos tenham sido completamente apagadas, o programa consegue recuperar parte dos dados do usuário salvando-os como arquivos RAW.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Scan details:&lt;/p&gt;&lt;p&gt;By default the program searches for all possible partition entries and tries to rebuild a file system even where it was partly erased. The RAW search is not included: it takes long and, because files are fragmented, in most cases it recovers data only partly.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Detalhes da análise:&lt;/p&gt;&lt;p&gt;Na configuração padrão, o programa procura todas as entradas de partição possíveis e tenta reconstruir o sistema de arquivos, mesmo que tenha sido parcialmente apagado. A busca RAW não está incluída: é demorada e, devido à fragmentação dos arquivos, na maioria dos casos só recupera os dados parcialmente.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Scan details:&lt;/p&gt;&lt;p&gt;In this mode the program searches only for valid partition entries that were lost, for example because the first sector of the drive (MBR) was damaged or overwritten. It is faster than the other scans but finds less, so it is less reliable.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Detalhes da análise:&lt;/p&gt;&lt;p&gt;Neste modo, o programa procura apenas entradas de partição válidas que se perderam, por exemplo porque o primeiro setor da unidade (MBR) foi danificado ou sobrescrito. É mais rápido do que as outras análises, mas encontra menos, por isso é menos confiável.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Scan details:&lt;/p&gt;&lt;p&gt;This scan searches for all possible partition entries and tries to rebuild a file system even where it was partly erased. In addition, the program searches the drive for RAW file headers. It is the slowest scan, but besides a thorough search for partition entries and the rebuilding of damaged ones, it also finds files of known types. That makes it possible to recover part of the user&apos;s data even when no working partition can be found.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;font-weight:bold;&quot;&gt;Detalhes da análise:&lt;/p&gt;&lt;p&gt;Este tipo de análise procura todas as entradas de partição possíveis e tenta reconstruir o sistema de arquivos, mesmo que tenha sido parcialmente apagado. Além disso, o programa analisa a unidade em busca de cabeçalhos RAW. É o tipo de análise mais lento, mas, além de uma busca minuciosa de entradas de partição e da reconstrução das danificadas, também encontra arquivos de tipos conhecidos. Assim é possível recuperar parte dos dados do usuário mesmo quando nenhuma partição funcional é encontrada.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Scan partition</source>
        <translation>Analisar partição</translation>
    </message>
    <message>
        <source>Structure was loaded incorrectly.</source>
        <translation>A análise não foi carregada corretamente.</translation>
    </message>
    <message>
        <source>The drive of this scan (%1) is not connected, so its files cannot be saved until it is.</source>
        <translation>A unidade desta análise (%1) não está conectada, por isso seus arquivos só poderão ser salvos quando ela estiver.</translation>
    </message>
    <message>
        <source>The scan file is damaged. Folders that were their own parent, now shown under the root with all they hold: %1.</source>
        <translation>O arquivo da análise está danificado. Pastas que eram a própria pasta-mãe, agora mostradas sob a raiz com todo o conteúdo delas: %1.</translation>
    </message>
    <message>
        <source>The search saved in this file was stopped: partitions after sector %1 were not searched.</source>
        <translation>A busca salva neste arquivo foi interrompida: as partições após o setor %1 não foram procuradas.</translation>
    </message>
    <message>
        <source>Current sector: %1</source>
        <translation>Setor atual: %1</translation>
    </message>
    <message>
        <source>Current element: %1</source>
        <translation>Elemento atual: %1</translation>
    </message>
    <message>
        <source>Current: %1</source>
        <translation>Atual: %1</translation>
    </message>
    <message>
        <source>Building elements tree...</source>
        <translation>Construindo a árvore de elementos...</translation>
    </message>
    <message>
        <source>The scan gave no elements tree: no file system could be read there.</source>
        <translation>A análise não produziu nenhuma árvore de elementos: não foi possível ler nenhum sistema de arquivos.</translation>
    </message>
    <message>
        <source>Building elements tree progress:</source>
        <translation>Construindo a árvore de elementos:</translation>
    </message>
    <message>
        <source>Select elements you want to recover.</source>
        <translation>Selecione os elementos que você deseja recuperar.</translation>
    </message>
    <message>
        <source>Open Directory</source>
        <translation>Abrir pasta</translation>
    </message>
    <message>
        <source>You cannot save files on source device.</source>
        <translation>Não é possível salvar arquivos no dispositivo de origem.</translation>
    </message>
    <message>
        <source>Files that could not be saved: %1.</source>
        <translation>Arquivos que não puderam ser salvos: %1.</translation>
    </message>
    <message>
        <source>Files saved into %1: %2.</source>
        <translation>Arquivos salvos em %1: %2.</translation>
    </message>
    <message>
        <source>The save was stopped before every file was saved.</source>
        <translation>O salvamento foi interrompido antes que todos os arquivos fossem salvos.</translation>
    </message>
    <message>
        <source>%1: saved, %2 unreadable sectors filled with zeros</source>
        <translation>%1: salvo, %2 setores ilegíveis preenchidos com zeros</translation>
    </message>
    <message>
        <source>%1: not saved, could not be read</source>
        <translation>%1: não salvo, não foi possível lê-lo</translation>
    </message>
    <message>
        <source>%1: not saved, the destination is full</source>
        <translation>%1: não salvo, o destino está cheio</translation>
    </message>
    <message>
        <source>%1: not saved, its clusters now belong to another file</source>
        <translation>%1: não salvo, seus clusters agora pertencem a outro arquivo</translation>
    </message>
    <message>
        <source>%1: not saved, could not be written</source>
        <translation>%1: não salvo, não foi possível escrevê-lo</translation>
    </message>
    <message>
        <source>%1: not saved, could not be written: %2</source>
        <translation>%1: não salvo, não foi possível escrevê-lo: %2</translation>
    </message>
    <message>
        <source>... and %1 more, see the log.</source>
        <translation>... e mais %1, veja o arquivo de log.</translation>
    </message>
    <message>
        <source>... and %1 more.</source>
        <translation>... e mais %1.</translation>
    </message>
    <message>
        <source>Files saved with unreadable parts (filled with zeros): %1.</source>
        <translation>Arquivos salvos com partes ilegíveis (preenchidas com zeros): %1.</translation>
    </message>
    <message>
        <source>MFT records that could not be read: %1.</source>
        <translation>Registros da MFT que não foi possível ler: %1.</translation>
    </message>
    <message>
        <source>Folder sectors that could not be read: %1.</source>
        <translation>Setores de pastas que não foi possível ler: %1.</translation>
    </message>
    <message>
        <source>FAT sectors that could not be read: %1.</source>
        <translation>Setores da FAT que não foi possível ler: %1.</translation>
    </message>
    <message>
        <source>Halvorine scan (*.qvx);;All files (*)</source>
        <translation>Análise do Halvorine (*.qvx);;Todos os arquivos (*)</translation>
    </message>
    <message>
        <source>Save Scan</source>
        <translation>Salvar análise</translation>
    </message>
    <message>
        <source>There is nothing to save.</source>
        <translation>Não há nada para salvar.</translation>
    </message>
    <message>
        <source>Structure was saved incorrectly.</source>
        <translation>A análise não foi salva corretamente.</translation>
    </message>
    <message>
        <source>Structure was saved successfully.</source>
        <translation>A análise foi salva com sucesso.</translation>
    </message>
    <message>
        <source>%1 already exists. Do you want to replace it?</source>
        <translation>%1 já existe. Deseja substituí-lo?</translation>
    </message>
    <message>
        <source>Load Scan</source>
        <translation>Carregar análise</translation>
    </message>
    <message>
        <source>Error while opening source file.</source>
        <translation>Erro ao abrir o arquivo de origem.</translation>
    </message>
    <message>
        <source>Error while reading source file.</source>
        <translation>Erro ao ler o arquivo de origem.</translation>
    </message>
    <message>
        <source>Nothing of the file system on this partition could be read, so the tree is empty. Try the advanced scan, or the whole-drive search (select the drive itself), which looks for lost copies of the file system.</source>
        <translation>Não foi possível ler nada do sistema de arquivos desta partição, por isso a árvore está vazia. Tente a análise avançada ou a busca na unidade inteira (selecione a própria unidade), que procura cópias perdidas do sistema de arquivos.</translation>
    </message>
    <message>
        <source>No preview can be made: previews are written into %1, which lies on the drive you are recovering from, and writing there could overwrite the files you want back. Saving files into a folder on another drive still works.</source>
        <translation>Não é possível pré-visualizar: as pré-visualizações são escritas em %1, que fica na unidade de onde você está recuperando, e escrever ali poderia sobrescrever os arquivos que você quer recuperar. Salvar arquivos em uma pasta de outra unidade continua funcionando.</translation>
    </message>
    <message>
        <source>The drive could not be read, so no lost partitions could be searched for.</source>
        <translation>Não foi possível ler a unidade, por isso não foi possível procurar partições perdidas.</translation>
    </message>
    <message>
        <source>No lost partitions were found on this drive.</source>
        <translation>Não foram encontradas partições perdidas nesta unidade.</translation>
    </message>
    <message>
        <source>The search was stopped at %1 %: partitions after sector %2 were not searched.</source>
        <translation>A busca foi interrompida em %1 %: as partições após o setor %2 não foram procuradas.</translation>
    </message>
    <message>
        <source>The scan was stopped before its end: this tree is partial.</source>
        <translation>A análise foi interrompida antes do fim: esta árvore está incompleta.</translation>
    </message>
    <message>
        <source>1 sector of the drive could not be read; the search went on past it.</source>
        <translation>Não foi possível ler 1 setor da unidade; a busca continuou depois dele.</translation>
    </message>
    <message>
        <source>%1 sectors of the drive could not be read; the search went on past them.</source>
        <translation>Não foi possível ler %1 setores da unidade; a busca continuou depois deles.</translation>
    </message>
    <message>
        <source>Filter on: %1 of %2 shown</source>
        <translation>Filtro ativo: %1 de %2 exibidos</translation>
    </message>
    <message>
        <source>Root</source>
        <translation>Raiz</translation>
    </message>
    <message>
        <source>This is the protective partition of a GPT disk: Halvorine does not read GPT partition tables. To find the disk&apos;s partitions, select the drive itself and press Scan to search it.</source>
        <translation>Esta é a partição protetora de um disco GPT: o Halvorine não lê tabelas de partição GPT. Para encontrar as partições, selecione a própria unidade e clique em Analisar.</translation>
    </message>
    <message>
        <source>The drive stopped answering (it may have been disconnected) at sector %1.</source>
        <translation>A unidade parou de responder (pode ter sido desconectada) no setor %1.</translation>
    </message>
    <message>
        <source>No preview could be made.</source>
        <translation>Não foi possível fazer a pré-visualização.</translation>
    </message>
    <message>
        <source>Files not tried, still ticked: %1.</source>
        <translation>Arquivos não tentados, ainda marcados: %1.</translation>
    </message>
    <message>
        <source>%1: not saved, the drive stopped answering while it was read</source>
        <translation>%1: não salvo, a unidade parou de responder enquanto ele era lido</translation>
    </message>
    <message>
        <source>The files of this scan cannot be saved until the drive answers again and the scan is loaded again.</source>
        <translation>Os arquivos desta análise só poderão ser salvos quando a unidade voltar a responder e a análise for carregada novamente.</translation>
    </message>
    <message>
        <source>The search ended there: partitions after it were not searched.</source>
        <translation>A busca terminou ali: as partições após esse setor não foram procuradas.</translation>
    </message>
    <message>
        <source>The scan ended there: this tree is partial.</source>
        <translation>A análise terminou ali: esta árvore está incompleta.</translation>
    </message>
    <message>
        <source>The scan file was loaded incompletely: this tree is partial.</source>
        <translation>O arquivo da análise só pôde ser carregado em parte: esta árvore está incompleta.</translation>
    </message>
    <message>
        <source>Save Scan: partitions found on %1</source>
        <translation>Salvar análise: partições encontradas em %1</translation>
    </message>
    <message>
        <source>Save Scan: tree of %1</source>
        <translation>Salvar análise: árvore de %1</translation>
    </message>
</context>
<context>
    <name>SearchDialog</name>
    <message>
        <source>Search Window</source>
        <translation>Procurar</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Search for:</source>
        <translation>Procurar:</translation>
    </message>
    <message>
        <source>*</source>
        <translation>*</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Diferenciar maiúsculas</translation>
    </message>
    <message>
        <source>Start directory</source>
        <translation>Pasta inicial</translation>
    </message>
    <message>
        <source>Search from:</source>
        <translation>Procurar a partir de:</translation>
    </message>
    <message>
        <source>Root directory</source>
        <translation>Pasta raiz</translation>
    </message>
    <message>
        <source>Selected directory</source>
        <translation>Pasta selecionada</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
    </message>
    <message>
        <source>Search files with size (KB):</source>
        <translation>Procurar arquivos com tamanho (KB):</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Todos</translation>
    </message>
    <message>
        <source>Equal to</source>
        <translation>Igual a</translation>
    </message>
    <message>
        <source>Smaller than</source>
        <translation>Menor que</translation>
    </message>
    <message>
        <source>Larger than</source>
        <translation>Maior que</translation>
    </message>
    <message>
        <source>Between</source>
        <translation>Entre</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Search elements with date:</source>
        <translation>Procurar elementos com data:</translation>
    </message>
    <message>
        <source>On</source>
        <translation>No dia</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Depois de</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Antes de</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Voltar</translation>
    </message>
    <message>
        <source>Show selected</source>
        <translation>Ver na árvore</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Pré-visualizar</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Procurar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Parar</translation>
    </message>
</context>
<context>
    <name>SystemErrors</name>
    <message>
        <source>Operation not permitted</source>
        <translation>Operação não permitida</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>Arquivo ou pasta inexistente</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Erro de entrada/saída</translation>
    </message>
    <message>
        <source>No such device or address</source>
        <translation>Dispositivo ou endereço inexistente</translation>
    </message>
    <message>
        <source>Cannot allocate memory</source>
        <translation>Não foi possível alocar memória</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Permissão negada</translation>
    </message>
    <message>
        <source>Device or resource busy</source>
        <translation>Dispositivo ou recurso ocupado</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>O arquivo já existe</translation>
    </message>
    <message>
        <source>No such device</source>
        <translation>Dispositivo inexistente</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Não é uma pasta</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>É uma pasta</translation>
    </message>
    <message>
        <source>Invalid argument</source>
        <translation>Argumento inválido</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>Arquivo grande demais</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>Não há espaço livre no dispositivo</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Sistema de arquivos somente leitura</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>Nome de arquivo longo demais</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>Cota de disco excedida</translation>
    </message>
    <message>
        <source>No medium found</source>
        <translation>Nenhuma mídia encontrada</translation>
    </message>
</context>
</TS>
