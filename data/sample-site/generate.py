#!/usr/bin/env python3
"""Writes the bundled sample site (a small bilingual community site) into this folder.

The pages are committed; run this again only after changing the texts below. Every page has a
navigation bar, a side list of links and a copyright footer around its article, the way real
small sites look, so the content extraction has something to cut away. News pages are UTF-8,
the "Local" section is GBK, the "Taiwan" section is traditional Chinese (UTF-8, one page Big5).
The three PDF documents under docs/ come from generate_pdfs.py.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

NAV_ZH = ('<div class="nav"><a href="/index.html">首页</a> | <a href="/news/index.html">新闻</a> | '
          '<a href="/local/index.html">本地</a> | <a href="/tw/index.html">臺灣</a> | '
          '<a href="/en/index.html">English</a> | <a href="/about.html">关于我们</a> | '
          '<a href="/contact.html">联系</a></div>')
NAV_TW = ('<div class="nav"><a href="/index.html">首頁</a> | <a href="/tw/index.html">臺灣頻道</a> | '
          '<a href="/news/index.html">新聞</a> | <a href="/en/index.html">English</a></div>')
NAV_EN = ('<div class="nav"><a href="/index.html">Home</a> | <a href="/en/index.html">English</a> | '
          '<a href="/en/about.html">About</a> | <a href="/en/faq.html">FAQ</a> | '
          '<a href="/news/index.html">中文新闻</a></div>')
FOOT_ZH = ('<div class="footer">版权所有 &copy; 2024 晨光社区网 Copyright All Rights Reserved '
           '京ICP备12345678号</div>')
FOOT_TW = '<div class="footer">版權所有 &copy; 2024 晨光社區網 Copyright All Rights Reserved</div>'
FOOT_EN = '<div class="footer">Copyright &copy; 2024 Morning Light Community. All rights reserved.</div>'


def page(charset, title, description, nav, side, body, foot, lang):
    meta_desc = f'<meta name="description" content="{description}">' if description else ''
    side_html = '<div class="side"><ul>' + ''.join(
        f'<li><a href="{href}">{text}</a></li>' for href, text in side) + '</ul></div>'
    return (f'<!DOCTYPE html>\n<html lang="{lang}">\n<head>\n'
            f'<meta http-equiv="Content-Type" content="text/html; charset={charset}">\n'
            f'<title>{title}</title>\n{meta_desc}\n'
            '<link rel="stylesheet" href="/style.css">\n'
            '<script type="text/javascript">var visits = 0; /* counter */ function count() { visits++; }</script>\n'
            '</head>\n<body>\n'
            f'{nav}\n{side_html}\n<div class="main">\n{body}\n</div>\n{foot}\n</body>\n</html>\n')


def article(title, paragraphs, extra=''):
    return f'<h1>{title}</h1>\n' + ''.join(f'<p>{p}</p>\n' for p in paragraphs) + extra


def write(path, text, encoding='utf-8'):
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(text.encode(encoding))


# ---- Simplified Chinese news (UTF-8) -------------------------------------------------------
NEWS = [
    ('panda', '成都大熊猫基地迎来双胞胎幼崽', '大熊猫基地的双胞胎幼崽健康成长',
     ['成都大熊猫繁育研究基地昨天宣布，一只名叫“晶晶”的大熊猫产下一对双胞胎幼崽。饲养员说，两只幼崽体重正常，吃奶积极，目前由熊猫妈妈和工作人员共同照顾。',
      '基地负责人介绍，今年已有五只大熊猫幼崽出生。为了保护幼崽，育幼园暂时不对游客开放，游客可以通过网络直播观看熊猫宝宝的成长过程。',
      '专家提醒，夏季气温较高，游客参观时应保持安静，不要投喂食物，以免影响大熊猫的健康。']),
    ('subway', '城市地铁三号线正式开通运营', '地铁三号线开通，市民出行更方便',
     ['本市地铁三号线今天上午正式开通运营，全长二十八公里，共设车站二十二座，连接火车站、体育中心和大学城。',
      '开通首日，许多市民早早来到车站体验。一位退休教师说，以前去医院要换乘两次公交车，现在坐地铁二十分钟就到了。',
      '地铁公司表示，早晚高峰的发车间隔为四分钟，平时为六分钟，票价按里程计算，最低两元。']),
    ('library', '市图书馆推出夜间阅读服务', '图书馆延长开放时间，夜读成新风尚',
     ['从下周一开始，市图书馆每天开放到晚上十点。新开的夜间阅读区提供台灯、充电插座和热水，读者可以安静地看书学习。',
      '图书馆馆长说，很多上班族白天没有时间，夜间开放正好满足他们的需要。馆内还增加了三千册新书，包括小说、历史和科学普及读物。',
      '读者凭身份证即可免费办理借书证，每次最多借阅五本图书，借期一个月。']),
    ('tea', '春茶上市 龙井茶价格小幅上涨', '今年春茶品质好，龙井价格上涨',
     ['清明节前，杭州西湖龙井开始采摘上市。茶农介绍，今年春天雨水充足，气温适中，新茶的香气和口感都比去年更好。',
      '受人工成本上升影响，明前龙井的收购价格比去年上涨了一成左右。茶叶市场的商户说，虽然价格上涨，但购买的顾客依然很多。',
      '专家建议，新茶买回家后要密封冷藏，避免受潮和串味，这样才能保持茶叶的清香。']),
    ('weather', '气象台发布暴雨黄色预警', '未来三天有强降雨，请注意防范',
     ['市气象台今天下午发布暴雨黄色预警信号。预计未来三天，全市将出现大到暴雨，局部地区有大暴雨，并伴有雷电和短时大风。',
      '气象专家提醒，市民应尽量减少外出，远离河道和低洼地区，驾车时注意减速慢行。学校和幼儿园要做好防汛准备。',
      '防汛指挥部已经启动应急预案，排水设备和抢险队伍全部到位。']),
    ('robot', '本地企业研发的送餐机器人走进医院', '送餐机器人在医院投入使用',
     ['一家本地科技公司研发的送餐机器人，最近在市人民医院投入使用。机器人可以自动乘坐电梯，把饭菜准时送到病房。',
      '医院护士长说，机器人每天送餐三百多份，减轻了护士的工作负担，也减少了人员接触。病人们觉得这个“小帮手”很有趣。',
      '公司工程师表示，下一步将为机器人增加语音识别功能，让它能回答病人的简单问题。']),
    ('marathon', '城市马拉松报名人数创新高', '马拉松报名人数超过五万',
     ['今年城市马拉松比赛的报名工作昨天结束，报名人数超过五万人，创历史新高。组委会将通过抽签确定两万名参赛选手。',
      '比赛设全程马拉松、半程马拉松和健康跑三个项目，赛道经过老城区、滨江公园和新建的体育中心。',
      '组委会提醒选手赛前做好体检和训练，比赛当天沿途设有医疗点和补给站。']),
    ('garbage', '垃圾分类新规下月起实施', '生活垃圾分为四类投放',
     ['市政府日前公布生活垃圾分类管理办法，下月一日起正式实施。生活垃圾分为可回收物、有害垃圾、厨余垃圾和其他垃圾四类。',
      '社区工作人员将在投放点进行指导。居民如果不按规定分类投放，经劝阻不改的，可能受到处罚。',
      '环保志愿者表示，垃圾分类需要每个家庭的参与，从小事做起，就能让城市变得更干净。']),
    ('museum', '博物馆新展展出青铜器珍品', '青铜器展览吸引大批观众',
     ['市博物馆新推出的“古代青铜艺术展”展出商周时期青铜器一百二十件，其中十件是首次与观众见面。',
      '展品中最引人注目的是一件青铜鼎，高一米多，表面刻有精美的花纹和铭文，反映了古代工匠的高超技艺。',
      '展览将持续到年底，观众需要在网上提前预约，每天限额三千人。']),
    ('farm', '乡村振兴 草莓种植带动农民增收', '草莓大棚让村民过上好日子',
     ['城郊的向阳村近年来发展草莓种植，全村建起温室大棚两百多个。每到冬春季节，城里游客纷纷来到这里采摘草莓。',
      '村支书介绍，草莓种植让每户村民年收入增加三万多元。村里还开起了农家乐，游客可以品尝地道的农家菜。',
      '农业专家定期到村里开展技术培训，帮助村民提高草莓的产量和品质。']),
    ('bridge', '跨江大桥主体工程完工', '大桥预计年底通车',
     ['经过三年建设，跨江大桥主体工程日前顺利完工。大桥全长四公里，设双向六车道，是连接江南和江北的重要通道。',
      '施工单位介绍，大桥采用了多项新技术，能够抵御强台风和地震。目前正在进行路面铺装和照明安装。',
      '大桥通车后，两岸之间的行车时间将从四十分钟缩短到十分钟。']),
    ('school', '新学期中小学推行课后服务', '课后服务解决家长接孩子难题',
     ['新学期开始，全市中小学全面推行课后服务。学生放学后可以留在学校完成作业，参加体育、音乐和美术等活动。',
      '一位家长说，以前下午四点就要去接孩子，经常请假，现在课后服务到六点，解决了大问题。',
      '教育局表示，课后服务坚持自愿参加的原则，不收取额外费用。']),
    ('hospital', '社区医院开通网上预约挂号', '看病少排队，网上能挂号',
     ['从本月起，全市社区医院开通网上预约挂号服务。居民通过手机就能选择医生和就诊时间，不用再早起排队。',
      '社区医院还为老年人保留了现场挂号窗口，并安排志愿者帮助不会使用手机的老人。',
      '卫生部门表示，今后将逐步实现检查结果网上查询。']),
    ('festival', '中秋灯会在滨江公园举行', '中秋灯会吸引市民赏灯猜谜',
     ['中秋节期间，滨江公园举办传统灯会，展出各式彩灯三百多组，有嫦娥奔月、玉兔捣药等传统题材。',
      '灯会还安排了猜灯谜、品月饼和民乐演出等活动。很多家庭带着孩子来赏灯，公园里一片欢声笑语。',
      '公园管理处提醒游客注意安全，听从工作人员指挥，有序入园。']),
]

# ---- Local section (simplified Chinese in GBK) ---------------------------------------------
LOCAL = [
    ('noodles', '老街牛肉面馆开业三十年', '一碗牛肉面的三十年',
     ['老街上的牛肉面馆今年已经开业三十年了。老板每天凌晨四点起床熬汤，汤底用牛骨和十几种香料慢火炖煮八个小时。',
      '很多老顾客从小吃到大，现在又带着自己的孩子来吃面。老板说，味道不变是他对顾客最大的承诺。']),
    ('park', '湿地公园完成改造重新开放', '湿地公园新增观鸟平台',
     ['经过一年改造，城东湿地公园重新对市民开放。公园新修了五公里木栈道和三座观鸟平台，种植了大量水生植物。',
      '每年冬天，成群的白鹭和野鸭在这里栖息，吸引了许多摄影爱好者。']),
    ('volunteer', '社区志愿者服务队成立十周年', '志愿者十年服务居民',
     ['晨光社区志愿者服务队成立十周年。十年来，队员们为孤寡老人送餐、陪伴聊天，为社区儿童辅导功课。',
      '服务队现有队员两百多人，年龄最小的十六岁，最大的七十五岁。']),
    ('market', '农贸市场升级改造完成', '农贸市场变得干净整洁',
     ['南门农贸市场升级改造完成，地面铺上了防滑地砖，摊位统一设计，还安装了电子秤和扫码支付设备。',
      '买菜的居民说，市场变得干净整洁，价格也很公道，买菜成了一件愉快的事。']),
    ('opera', '戏曲进社区 京剧名家登台演出', '京剧演出走进社区',
     ['周末晚上，京剧团的演员们来到社区文化广场，为居民表演了《贵妃醉酒》等经典剧目。',
      '演出结束后，演员们还教孩子们画脸谱、学身段，让传统艺术走近年轻人。']),
    ('cycling', '城市绿道骑行活动举办', '绿道骑行倡导低碳出行',
     ['上周六，五百多名骑行爱好者参加了城市绿道骑行活动，沿着河边的绿道骑行三十公里。',
      '活动组织者说，希望更多市民选择自行车出行，减少汽车尾气排放。']),
    ('calligraphy', '少儿书法比赛结果揭晓', '书法比赛评出一等奖十名',
     ['第十届少儿书法比赛结果揭晓，共有一千多名小学生参赛，评出一等奖十名。',
      '评委老师说，孩子们的毛笔字写得工整有力，体现了扎实的基本功。']),
    ('fire', '消防演练进校园', '学生学习火灾逃生知识',
     ['消防大队来到实验小学开展消防演练，教学生们如何拨打火警电话、使用灭火器和有序疏散。',
      '消防员提醒，遇到火灾时要用湿毛巾捂住口鼻，弯腰沿着墙边撤离。']),
    ('dumplings', '冬至包饺子 邻里一家亲', '社区居民一起包饺子过冬至',
     ['冬至这天，社区食堂里热气腾腾，五十多位居民围坐在一起包饺子，有韭菜鸡蛋馅的，也有猪肉白菜馅的。',
      '饺子煮好后，志愿者把热乎乎的饺子送到独居老人家中，让他们感受到邻里的温暖。']),
    ('elevator', '老旧小区加装电梯工程启动', '老小区加装电梯方便老人上下楼',
     ['河畔区首批十二栋老旧住宅楼加装电梯工程近日启动，预计半年内完工。',
      '住在六楼的王奶奶说，以前下楼买菜要歇好几次，装了电梯以后出门就方便多了。']),
]

# ---- Taiwan section (traditional Chinese) --------------------------------------------------
TW = [
    ('hsr', '臺灣高鐵新增早班列車', '高鐵增開班次方便旅客',
     ['臺灣高鐵公司宣布，從下個月起每天增開四班早班列車，方便旅客清晨出發前往各地。',
      '高鐵公司表示，近年來搭乘人數持續增加，週末和連續假期的車票經常很快售完。',
      '旅客可以透過手機應用程式訂票，並使用電子票證快速進站。']),
    ('nightmarket', '夜市美食吸引國際觀光客', '夜市小吃成為觀光亮點',
     ['士林夜市和饒河街夜市是觀光客最喜歡的景點之一。蚵仔煎、珍珠奶茶和臭豆腐都是必吃的小吃。',
      '許多外國遊客表示，夜市熱鬧的氣氛和便宜的價格讓他們印象深刻。',
      '市政府加強夜市的環境衛生管理，讓遊客吃得安心。']),
    ('typhoon', '颱風來襲 氣象局發布海上警報', '颱風接近請做好防颱準備',
     ['中央氣象局今天發布海上颱風警報，颱風預計明天晚上接近東部海面，帶來強風豪雨。',
      '氣象專家提醒民眾做好防颱準備，檢查門窗，儲備飲用水和食物，避免前往海邊和山區。']),
    ('temple', '廟會活動展現傳統文化', '廟會遶境吸引大批信眾',
     ['一年一度的廟會遶境活動今天登場，數萬名信眾跟隨神轎，沿途鑼鼓喧天，十分熱鬧。',
      '文化學者表示，廟會是臺灣重要的民俗活動，保存了許多傳統藝術和地方記憶。']),
    ('bubbletea', '珍珠奶茶的故事', '珍珠奶茶從臺灣紅到全世界',
     ['珍珠奶茶誕生於一九八零年代的臺灣，把粉圓加入奶茶，創造出獨特的口感。',
      '如今珍珠奶茶已經紅遍全世界，在紐約、倫敦和東京都能看到排隊購買的人潮。']),
    ('mountain', '玉山登山步道整修完成', '登山客可以申請入園',
     ['玉山是東北亞第一高峰，海拔三千九百五十二公尺。管理處完成主峰步道整修，恢復開放登山。',
      '登山客需要事先申請入園許可，並準備保暖衣物，注意高山症的症狀。']),
    ('library', '圖書館推出電子書借閱服務', '圖書館電子書免費借閱',
     ['市立圖書館推出電子書借閱服務，讀者在家就能免費借閱上萬本電子書和有聲書。',
      '館方表示，電子書借閱量每年成長三成，年輕讀者特別喜歡這項服務。']),
    ('railway', '阿里山森林鐵路全線通車', '阿里山小火車重新通車',
     ['阿里山森林鐵路經過多年修復，終於全線通車。小火車穿越森林和山谷，沿途風景優美。',
      '遊客可以欣賞日出、雲海和神木，體驗百年鐵道的魅力。']),
    ('baseball', '少棒隊勇奪世界冠軍', '少棒隊凱旋歸國',
     ['臺灣少棒隊在世界少棒錦標賽中以五比二擊敗對手，奪得冠軍。',
      '球員們回國時受到熱烈歡迎，教練感謝家長和學校長期的支持。']),
    ('lantern', '平溪天燈節點亮夜空', '天燈節吸引遊客祈福',
     ['新北市平溪天燈節今晚舉行，上千盞天燈同時升空，照亮了整個山谷的夜空。',
      '遊客在天燈上寫下心願，祈求平安健康。主辦單位提醒遊客注意防火安全。']),
    ('oolong', '高山烏龍茶春茶開採', '高山茶香氣濃郁',
     ['南投和嘉義山區的高山烏龍茶開始採收春茶，茶農清晨就上山採茶。',
      '今年春天氣候穩定，茶葉品質優良，香氣濃郁，預計價格與去年持平。']),
]

# ---- English -------------------------------------------------------------------------------
EN = [
    ('lighthouse', 'The old lighthouse reopens to visitors', 'Restored lighthouse welcomes visitors',
     ['After two years of careful restoration, the old lighthouse on the northern cape is open to visitors again. The lamp room, the spiral staircase and the keeper\'s cottage have all been repaired.',
      'Guided tours run every hour from nine in the morning. From the gallery at the top, visitors can see the harbour, the islands and, on clear days, the mountains across the bay.',
      'The volunteers who raised money for the restoration say the lighthouse is part of the town\'s history and should be enjoyed by everyone.']),
    ('recycling', 'New recycling centre opens in the east district', 'Recycling centre accepts electronics',
     ['A new recycling centre has opened in the east district. Residents can bring paper, glass, metal, plastic and old electronics such as phones and computers.',
      'The centre is open seven days a week. Staff sort the materials and send them to factories where they are turned into new products.']),
    ('bakery', 'Family bakery celebrates fifty years', 'Half a century of fresh bread',
     ['The Miller family bakery on Station Road celebrated its fiftieth birthday this weekend. The bakery still uses the original sourdough starter from 1974.',
      'Customers queued around the corner for free cinnamon rolls. The owner thanked the neighbourhood for half a century of loyalty.']),
    ('chess', 'Junior chess tournament draws record entries', 'Young players compete in chess tournament',
     ['More than three hundred young players took part in the annual junior chess tournament at the community hall. The youngest competitor was only six years old.',
      'The winner of the under-twelve section, a quiet girl from the west school, won all seven of her games.']),
    ('garden', 'Community garden harvest festival', 'Gardeners share their harvest',
     ['The community garden held its harvest festival on Saturday. Gardeners shared pumpkins, tomatoes, beans and herbs with neighbours.',
      'Children planted tulip bulbs for next spring, and a local chef cooked soup from vegetables grown in the garden.']),
    ('cinema', 'Open air cinema returns to the park', 'Summer films under the stars',
     ['The open air cinema returns to Riverside Park this summer. Classic films will be shown every Friday evening in July and August.',
      'Visitors are invited to bring blankets and picnics. Admission is free, and the programme is chosen by a public vote.']),
    ('broadband', 'Faster broadband for rural villages', 'Fibre broadband reaches villages',
     ['Twelve rural villages will be connected to fibre broadband by the end of the year. Speeds will rise from about five megabits to one gigabit per second.',
      'Farmers and small businesses say the faster connection will help them sell products online and work from home.']),
    ('marathon', 'Thousands run the city marathon', 'Marathon runners brave the rain',
     ['Despite heavy rain, more than twelve thousand runners finished the city marathon on Sunday. The course passed the cathedral, the river and the new stadium.',
      'The winner crossed the line in two hours and nine minutes, a new course record.']),
    ('volcano', 'Scientists study the sleeping volcano', 'Research station monitors volcano',
     ['A team of geologists has set up a research station near the sleeping volcano in the national park. Sensors measure small earthquakes and gas from the crater.',
      'The scientists say there is no danger at present, but the data will help them understand how volcanoes wake up.']),
    ('orchestra', 'Youth orchestra tours Europe', 'Young musicians perform abroad',
     ['The city youth orchestra has returned from a three week tour of Europe, playing concerts in Vienna, Prague and Leipzig.',
      'The conductor said the young musicians played with great energy and made many new friends.']),
    ('bicycle', 'Bicycle sharing scheme expands', 'More bikes and stations for cyclists',
     ['The bicycle sharing scheme will add five hundred bikes and forty new stations next month, including electric bikes for hilly routes.',
      'Riders can unlock a bike with a mobile app and return it to any station in the city.']),
    ('museum', 'Museum displays ancient bronze vessels', 'Bronze age treasures on show',
     ['The city museum has opened an exhibition of ancient bronze vessels, lent by a museum in China. The largest piece is a ritual cauldron more than three thousand years old.',
      'Curators say the exhibition shows the great skill of early metal workers.']),
]


def gif_bytes():
    # A 1x1 transparent GIF.
    return bytes.fromhex('47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b')


def png_bytes():
    raw = b'\x00\xff\x00\x00'
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def side_links(section, items, current):
    return [(f'/{section}/{slug}.html', title) for slug, title, _, _ in items if slug != current][:6]


def main():
    # Simplified news, UTF-8.
    for i, (slug, title, desc, paras) in enumerate(NEWS):
        extra = ''
        if slug == 'panda':
            extra = '<p><img src="/images/panda.gif" alt="熊猫照片"> <a href="/docs/panda-report.pdf">下载研究报告 (PDF)</a></p>'
        if slug == 'subway':
            extra = ('<table border="1"><tr><th>车站</th><th>首班车</th><th>末班车</th></tr>'
                     '<tr><td>火车站</td><td>6:00</td><td>23:00</td></tr>'
                     '<tr><td>体育中心</td><td>6:10</td><td>23:10</td></tr>'
                     '<tr><td>大学城</td><td>6:20</td><td>23:20</td></tr></table>')
        write(f'news/{slug}.html', page('utf-8', f'{title} - 晨光社区网', desc, NAV_ZH,
                                        side_links('news', NEWS, slug), article(title, paras, extra),
                                        FOOT_ZH, 'zh-CN'))
    news_list = ''.join(f'<li><a href="{slug}.html">{title}</a></li>' for slug, title, _, _ in NEWS[:8])
    write('news/index.html', page('utf-8', '新闻频道 - 晨光社区网', '晨光社区新闻', NAV_ZH, [],
                                  f'<h1>新闻频道</h1><ul>{news_list}</ul><p><a href="list2.html">下一页</a></p>',
                                  FOOT_ZH, 'zh-CN'))
    news_list2 = ''.join(f'<li><a href="./{slug}.html">{title}</a></li>' for slug, title, _, _ in NEWS[8:])
    write('news/list2.html', page('utf-8', '新闻频道 第二页 - 晨光社区网', '', NAV_ZH, [],
                                  f'<h1>新闻频道 第二页</h1><ul>{news_list2}</ul>'
                                  '<p><a href="index.html">上一页</a> <a href="../old-news.html">旧新闻</a></p>',
                                  FOOT_ZH, 'zh-CN'))

    # Local section, GBK.
    for slug, title, desc, paras in LOCAL:
        write(f'local/{slug}.html', page('gbk', f'{title} - 晨光社区网', desc, NAV_ZH,
                                         side_links('local', LOCAL, slug), article(title, paras),
                                         FOOT_ZH, 'zh-CN'), 'gbk')
    local_list = ''.join(f'<li><a href="{slug}.html">{title}</a></li>' for slug, title, _, _ in LOCAL)
    write('local/index.html', page('gb2312', '本地生活 - 晨光社区网', '本地生活资讯', NAV_ZH, [],
                                   f'<h1>本地生活</h1><ul>{local_list}</ul>', FOOT_ZH, 'zh-CN'), 'gbk')

    # Taiwan section, traditional Chinese; one page in Big5.
    for slug, title, desc, paras in TW:
        charset, encoding = ('big5', 'big5') if slug == 'temple' else ('utf-8', 'utf-8')
        write(f'tw/{slug}.html', page(charset, f'{title} - 晨光社區網', desc, NAV_TW,
                                      side_links('tw', TW, slug), article(title, paras), FOOT_TW,
                                      'zh-TW'), encoding)
    tw_list = ''.join(f'<li><a href="{slug}.html">{title}</a></li>' for slug, title, _, _ in TW)
    write('tw/index.html', page('utf-8', '臺灣頻道 - 晨光社區網', '臺灣新聞與生活', NAV_TW, [],
                                f'<h1>臺灣頻道</h1><ul>{tw_list}</ul>', FOOT_TW, 'zh-TW'))

    # English.
    for slug, title, desc, paras in EN:
        write(f'en/{slug}.html', page('utf-8', f'{title} - Morning Light', desc, NAV_EN,
                                      side_links('en', EN, slug), article(title, paras), FOOT_EN, 'en'))
    en_list = ''.join(f'<li><a href="{slug}.html">{title}</a></li>' for slug, title, _, _ in EN)
    write('en/index.html', page('utf-8', 'English news - Morning Light', 'Community news in English',
                                NAV_EN, [], f'<h1>English news</h1><ul>{en_list}</ul>'
                                '<p><a href="/docs/annual-report.pdf">Annual report (PDF)</a> '
                                '<a href="mailto:editor@example.com">Write to the editor</a></p>',
                                FOOT_EN, 'en'))
    write('en/about.html', page('utf-8', 'About Morning Light', 'Who we are', NAV_EN, [],
                                article('About us', [
                                    'Morning Light is a volunteer-run community website founded in 2009. We publish local news in Chinese and English for the residents of the river district.',
                                    'Our editors are teachers, students and retired journalists who give their free time to keep neighbours informed.']),
                                FOOT_EN, 'en'))
    write('en/faq.html', page('utf-8', 'Frequently asked questions - Morning Light', 'FAQ', NAV_EN, [],
                              article('Frequently asked questions', [
                                  'How can I submit a story? Send an email to the editors with your text and photographs; we answer within a week.',
                                  'Can I advertise on the site? No. Morning Light carries no advertising and is funded by small donations from readers.']),
                              FOOT_EN, 'en'))

    # Home, about, contact, products, sitemap.
    home_links = ''.join(f'<li><a href="news/{slug}.html">{title}</a></li>' for slug, title, _, _ in NEWS[:5])
    write('index.html', page('utf-8', '晨光社区网 - 首页', '晨光社区网是一个社区新闻网站', NAV_ZH,
                             [('/news/index.html', '新闻'), ('/local/index.html', '本地'), ('/tw/index.html', '臺灣'),
                              ('/en/index.html', 'English'), ('/products.html', '便民服务'), ('/sitemap.html', '网站地图')],
                             '<h1>欢迎来到晨光社区网</h1><p>晨光社区网为河畔区居民提供社区新闻、便民服务和生活资讯，由志愿者编辑维护。</p>'
                             f'<h2>最新新闻</h2><ul>{home_links}</ul>'
                             '<p><img src="images/logo.png" alt="logo"> <a href="images/logo.png">网站标志</a> '
                             '<a href="missing.html">已删除的页面</a> <a href="#top">回到顶部</a> '
                             '<a href="javascript:void(0)">打印</a> <a href="private/notes.html">内部</a></p>',
                             FOOT_ZH, 'zh-CN'))
    write('about.html', page('utf-8', '关于我们 - 晨光社区网', '晨光社区网简介', NAV_ZH, [],
                             article('关于我们', [
                                 '晨光社区网创办于二零零九年，是一个由志愿者运营的非营利社区网站，报道河畔区的新闻和居民生活。',
                                 '我们的编辑来自学校、医院和社区服务中心，大家利用业余时间采访、写稿和拍照。欢迎居民投稿。']),
                             FOOT_ZH, 'zh-CN'))
    write('contact.html', page('utf-8', '联系我们 - 晨光社区网', '', NAV_ZH, [],
                               article('联系我们', ['编辑部地址：河畔区晨光路十八号社区服务中心二楼。电话：010-12345678。工作时间：周一至周五上午九点到下午五点。'],
                                       '<p><a href="mailto:editor@example.com">发送邮件</a></p>'),
                               FOOT_ZH, 'zh-CN'))
    rows = [('社区服务中心', '晨光路18号', '8:30-17:30'), ('社区医院', '河畔路2号', '8:00-20:00'),
            ('图书室', '晨光路20号', '9:00-21:00'), ('派出所', '滨江路5号', '全天'),
            ('菜市场', '南门街1号', '6:00-19:00')]
    table = '<table><tr><th>名称</th><th>地址</th><th>时间</th></tr>' + ''.join(
        f'<tr><td>{a}</td><td>{b}</td><td>{c}</td></tr>' for a, b, c in rows) + '</table>'
    write('products.html', page('utf-8', '便民服务 - 晨光社区网', '社区便民服务一览', NAV_ZH, [],
                                '<h1>便民服务</h1><p>下表列出社区内常用服务机构的地址和开放时间，方便居民办事。如有变动，以各机构公告为准。</p>' + table,
                                FOOT_ZH, 'zh-CN'))
    all_links = [('news/index.html', '新闻'), ('local/index.html', '本地'), ('tw/index.html', '臺灣'),
                 ('en/index.html', 'English'), ('about.html', '关于我们'), ('contact.html', '联系我们'),
                 ('products.html', '便民服务'), ('docs/manual.pdf', '使用手册'), ('old-news.html', '旧新闻')]
    write('sitemap.html', page('utf-8', '网站地图 - 晨光社区网', '', NAV_ZH, [],
                               '<h1>网站地图</h1><ul>' + ''.join(f'<li><a href="{h}">{t}</a></li>' for h, t in all_links) + '</ul>',
                               FOOT_ZH, 'zh-CN'))
    # A page the robots file forbids; its word must never be indexed.
    write('private/notes.html', page('utf-8', '内部记录', '', NAV_ZH, [],
                                     article('内部记录', ['这是编辑部的内部记录，包含暗号紫罗兰密室，不应出现在搜索结果中。']),
                                     FOOT_ZH, 'zh-CN'))
    write('robots.txt', 'User-agent: *\nDisallow: /private/\n')
    write('_redirects', '# path status target (read by the demo server)\n/old-news.html 302 /news/list2.html\n')
    write('style.css', 'body { font-family: sans-serif; } .nav { background: #eee; } .footer { color: #888; }\n')
    # The PDFs under docs/ are written by generate_pdfs.py.
    for path, data in [('images/logo.png', png_bytes()), ('images/panda.gif', gif_bytes())]:
        full = os.path.join(HERE, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
