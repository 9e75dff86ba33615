/*
 * Turns the list texts into lookup structures once, at construction, so that later tests need not
 * scan the text. Surname pairs and stop words each get a cheap character filter in front of the
 * full lookup. The original texts are kept, because a word containing "|" is still searched in
 * them.
 */
#include "segmentation/builtin_lists.h"

#include <algorithm>

#include "shared/text.h"

namespace trovano::arbel {

BuiltInListTexts BuiltInListTexts::Standard() {
  BuiltInListTexts lists;
  lists.stop_characters =
      u"的|一|不|在|人|有|是|为|以|于|上|他|而|后|之|来|及|了|因|下|可|到|由|这|与|也|此|但|并|"
      u"个|其|已|无|小|我|们|起|最|再|今|去|好|只|又|或|很|亦|某|把|那|你|乃|它";
  // The leading "|" matters: the constructor skips whatever precedes the first "|", so without it
  // "after" would be lost.
  lists.stop_words =
      u"|after|all|also|an|and|another|any|are|as|at|be|because|been|before|being|between|both|"
      u"but|by|came|can|come|could|did|do|each|for|from|get|got|had|has|have|he|her|here|him|"
      u"himself|his|how|if|in|into|is|it|like|make|many|me|might|more|most|much|must|my|never|"
      u"now|of|on|only|or|other|our|out|over|said|same|see|should|since|some|still|such|take|"
      u"than|that|the|their|them|then|there|these|they|this|those|through|to|too|under|up|very|"
      u"was|way|we|well|were|what|where|which|while|who|with|would|you|your";
  lists.letters = u"a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|u|v|w|x|y|z";
  lists.digits = u"0|1|2|3|4|5|6|7|8|9";
  lists.numerals = u"一|二|三|四|五|六|七|八|九|十|百|千|万|亿|数";
  lists.units = u"年|月|日|时|分|秒|点|元|百|千|万|亿|位|辆";
  lists.surnames =
      u"赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜戚谢邹喻柏水窦章云苏潘"
      u"葛奚范彭郎鲁韦昌马苗凤花方俞任袁柳酆鲍史唐费廉岑薛雷贺倪汤滕殷罗毕郝邬安常乐于时傅皮卡齐"
      u"康伍余元卜顾孟平黄穆萧尹姚邵堪汪祁毛禹狄米贝明臧计伏成戴谈宋茅庞熊纪舒屈项祝董粱杜阮蓝闵"
      u"席季麻强贾路娄危江童颜郭梅盛林刁钟徐邱骆高夏蔡田樊胡凌霍虞万支柯咎管卢莫经房裘缪干解应宗"
      u"宣丁贲邓郁单杭洪包诸左石崔吉钮龚程嵇邢滑裴陆荣翁荀羊於惠甄魏加封芮羿储靳汲邴糜松井段富巫"
      u"乌焦巴弓牧隗谷车侯宓蓬全郗班仰秋仲伊宫宁仇栾暴甘钭厉戎祖武符刘姜詹束龙叶幸司韶郜黎蓟薄印"
      u"宿白怀蒲台从鄂索咸籍赖卓蔺屠蒙池乔阴郁胥能苍双闻莘党翟谭贡劳逄姬申扶堵冉宰郦雍郤璩桑桂濮"
      u"牛寿通边扈燕冀郏浦尚农温别庄晏柴翟阎充慕连茹习宦艾鱼容向古易慎戈廖庚终暨居衡步都耿满弘匡"
      u"国文寇广禄阙东殴殳沃利蔚越夔隆师巩厍聂晁勾敖融冷訾辛阚那简饶空曾沙须丰巢关蒯相查后江游竺";
  lists.compound_surnames =
      u"端木|南宫|谯笪|轩辕|令狐|钟离|闾丘|长孙|鲜于|宇文|司徒|司空|上官|欧阳|公孙|西门|东门|左丘|"
      u"东郭|呼延|慕容|司马|夏侯|诸葛|东方|赫连|皇甫|尉迟|申屠";
  return lists;
}

// Every character of the text becomes a member, separators included: "0|1" also admits "|".
CharacterList::CharacterList(std::u16string_view list_text) : empty_(list_text.empty()) {
  for (char16_t c : list_text) members_.set(c);
}

// The lists are built from texts_, not the moved-from parameter, so texts_ must be declared before
// them in the class.
BuiltInLists::BuiltInLists(BuiltInListTexts texts)
    : texts_(std::move(texts)),
      stop_characters_(texts_.stop_characters),
      letters_(texts_.letters),
      digits_(texts_.digits),
      numerals_(texts_.numerals),
      units_(texts_.units),
      surnames_(texts_.surnames) {
  const std::u16string& compound = texts_.compound_surnames;
  // Stores every adjacent pair, also those across a separator: "端木|南宫" gives 端木, 木|, |南 and 南宫.
  for (size_t i = 0; i + 1 < compound.size(); ++i) {
    compound_pairs_.push_back(uint32_t{compound[i]} << 16 | compound[i + 1]);
    compound_first_.set(compound[i]);
  }
  // IsCompoundSurname's binary search needs this order.
  std::sort(compound_pairs_.begin(), compound_pairs_.end());
  // In stop_words + "|", "|w|" occurs exactly for the elements with a "|" on both sides: all
  // but the one before the first "|" (and the empty one after the appended "|").
  std::vector<std::u16string> elements = Split(texts_.stop_words + u"|", u'|');
  for (size_t i = 1; i + 1 < elements.size(); ++i) {
    longest_stop_word_ = std::max(longest_stop_word_, elements[i].size());
    for (char16_t c : elements[i]) stop_word_characters_.set(c);
    // Moved last, since the element's length and characters are read above.
    stop_words_.insert(std::move(elements[i]));
  }
}

// The first character fills the key's high 16 bits, so order counts: 端木 is 0x7AEF6728.
bool BuiltInLists::IsCompoundSurname(char16_t a, char16_t b) const {
  return compound_first_[a] &&
         std::binary_search(compound_pairs_.begin(), compound_pairs_.end(), uint32_t{a} << 16 | b);
}

// Matching is case-sensitive.
bool BuiltInLists::IsStopWord(std::u16string_view word) const {
  if (word.find(u'|') != std::u16string_view::npos) {
    // A "|" inside the word lines up with the list's own delimiters; search the text itself.
    std::u16string pattern = u"|" + std::u16string(word) + u"|";
    // A run of neighbours matches too, as "after|all" does.
    return (texts_.stop_words + u"|").find(pattern) != std::u16string::npos;
  }
  if (word.size() > longest_stop_word_) return false;
  for (char16_t c : word) {
    if (!stop_word_characters_[c]) return false;
  }
  // The string is built only for words that pass both filters.
  return stop_words_.count(std::u16string(word)) != 0;
}

}  // namespace trovano::arbel
