#!/usr/bin/env python3
"""Writes the sample site's three PDF documents into docs/.

The PDFs are committed; run this again only after changing the texts below. It needs
python3-reportlab and the WenQuanYi Micro Hei font (fonts-wqy-microhei). Chinese text is set in
that font, embedded as a subset that carries a ToUnicode map, so a reader gets the characters
back without any CID tables of its own. Each document holds words that no HTML page of the site
holds (thermostat, endowment, 箭竹), so a search can tell that the PDF itself was indexed.

Every line is drawn as written (a line too wide for the page is an error here, not a silent
wrap), and the output is byte-for-byte the same on every run (reportlab's invariant mode).
"""
import os

from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
CHINESE_FONT_FILE = '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc'
MARGIN = 72

MANUAL = {
    'title': 'Service Centre Handbook',
    'subject': 'Booking rooms and using the equipment of the service centre',
    'pages': [
        [('h', 'Service Centre Handbook'),
         ('p', 'Rooms on the second floor can be booked one week ahead at the front desk.'),
         ('p', 'Bring the key back to the caretaker before nine in the evening.'),
         ('p', 'The meeting room thermostat is set to 22 degrees in winter.'),
         ('p', 'Please ask the caretaker before you change the thermostat.')],
        [('h', 'Projector and sound system'),
         ('p', 'The projector remote is kept in the grey cabinet beside the stage.'),
         ('p', 'Switch the amplifier off at the wall when the evening is over.')],
    ],
}

ANNUAL_REPORT = {
    'title': 'Annual Report 2024',
    'subject': 'Finances and volunteer work of the year',
    'pages': [
        [('h', 'Annual Report 2024'),
         ('zh', '年度工作报告'),
         ('p', 'Donations from readers paid for the web server and the printed leaflets.'),
         ('p', 'The endowment fund held 12,400 yuan at the end of December.'),
         ('p', 'Volunteers gave 3,150 hours of their time to the river district.'),
         ('zh', '志愿者全年服务三千一百五十小时。')],
    ],
}

PANDA_REPORT = {
    'title': '大熊猫野外生态调查报告',
    'subject': '大熊猫的食物与栖息地',
    'pages': [
        [('zh-h', '大熊猫野外生态调查报告'),
         ('zh', '调查队在秦岭南坡记录了十二只野生大熊猫的活动。'),
         ('zh', '它们在冬季主要采食箭竹的竹秆和竹叶。'),
         ('zh', '春季竹笋萌发时，大熊猫会迁移到低海拔的山谷。'),
         ('zh', '报告建议保护竹林之间的生态走廊。')],
    ],
}

# Style of each kind of line: font, size, space below.
STYLES = {
    'h': ('Helvetica-Bold', 18, 30),
    'p': ('Helvetica', 12, 20),
    'zh-h': ('WenQuanYi', 18, 30),
    'zh': ('WenQuanYi', 12, 20),
}


def write_pdf(path, document):
    width, height = A4
    pdf = canvas.Canvas(os.path.join(HERE, path), pagesize=A4, invariant=1)
    pdf.setTitle(document['title'])
    pdf.setSubject(document['subject'])
    pdf.setAuthor('Morning Light Community')
    for page in document['pages']:
        y = height - MARGIN
        for kind, text in page:
            font, size, advance = STYLES[kind]
            if pdfmetrics.stringWidth(text, font, size) > width - 2 * MARGIN:
                raise ValueError(f'{path}: line too wide for the page: {text}')
            pdf.setFont(font, size)
            pdf.drawString(MARGIN, y, text)
            y -= advance
        pdf.showPage()
    pdf.save()


def main():
    pdfmetrics.registerFont(TTFont('WenQuanYi', CHINESE_FONT_FILE, subfontIndex=0))
    os.makedirs(os.path.join(HERE, 'docs'), exist_ok=True)
    write_pdf('docs/manual.pdf', MANUAL)
    write_pdf('docs/annual-report.pdf', ANNUAL_REPORT)
    write_pdf('docs/panda-report.pdf', PANDA_REPORT)


if __name__ == '__main__':
    main()
