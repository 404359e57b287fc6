/*
 * Keeps the texts as constant data and offers one of them in two shapes. scripts() builds the list
 * once and hands out a reference to it; text() gives a script as one string with paragraph breaks,
 * and sentences() gives the same sentences as a flat list without them. Both walk the paragraphs
 * in order, so splitting either result at white space yields the same words in the same order. The
 * ad-libs and substitutions are only stored here: neither function applies them, so whoever makes
 * a reading has to work them in.
 */
#pragma once

// The scripts of the following evaluation: five real-length texts (a keynote, a lecture, a news
// item, a story and a tech talk) with the things a recogniser finds hard in a script: prices,
// years, percentages, decimals, acronyms, names and hyphenated words. Each is a list of
// paragraphs of sentences, with the ad-libs and word substitutions its readings use.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace EvaluationScripts {

// Plain aggregate that scripts() fills by position, so the members have to stay in this order or
// the nested braces there no longer match them. The first two hold the text as written and the
// last two what a reader does differently, so script word numbers can be counted from the
// paragraphs alone.
struct Script {
    // Different for each script in the list, with neither spaces nor capitals; a new script needs
    // a name of its own to be told apart.
    QString name;
    // Every sentence is one string with single spaces between its words, punctuation attached and
    // no line break inside. text() relies on this: a break within a sentence would look like the
    // end of a paragraph. The keynote, for example, has 4, 5, 4 and 5 sentences, 18 in all.
    std::vector<QStringList> paragraphs;  // sentences of each paragraph
    // Because these sentences are absent from the paragraphs, their words have no script word
    // number; FollowingFixtures.h marks such words with −1. Putting one between two sentences adds
    // spoken words but leaves the numbers of the script words after it unchanged.
    QStringList adLibs;                   // sentences a reader adds that the script does not hold
    // Both sides are single words exactly as they stand between spaces, punctuation included: the
    // keynote has "hard." → "difficult.", since splitting its text at spaces gives no word "hard"
    // without the full stop. One word replaces one word, so every later word keeps its number; a
    // pair with two words on one side would shift all that follow.
    std::vector<std::pair<QString, QString>> substitutions;  // script word → the word said instead (first occurrence)
};

// A static inside an inline function gives the program one list however many source files include
// this header. It is built on the first call, and C++ runs that initialisation once even if
// several threads call together. The vector is const and cannot grow, so references to a Script in
// it hold until the program's statics are destroyed.
inline const std::vector<Script>& scripts() {
    // When editing a sentence, check the pairs at the end of its script: the first word of each
    // pair has to remain in the text, or there is nothing to replace. Whole words count here: in
    // the news script "approve" has a pair, while the later "approved" is a different word and
    // stays. QStringLiteral lays out each string's UTF-16 data at compile time, so nothing is
    // converted from bytes at run time.
    static const std::vector<Script> all = {
        {QStringLiteral("keynote"),
         {{QStringLiteral("Good morning, and welcome to Harborview 2024."),
           QStringLiteral("My name is Priya Raman, and I lead product design at Lumen Labs."),
           QStringLiteral("Three years ago, in 2021, we were a team of twelve people in a rented garage in Portland."),
           QStringLiteral("Today we are 340 people across four offices, and our app runs on more than 2.3 million devices.")},
          {QStringLiteral("Last quarter our revenue grew by 48%, and our customer-satisfaction score reached 92 points."),
           QStringLiteral("But numbers are not why we are here."),
           QStringLiteral("We are here because presenting is still hard."),
           QStringLiteral("Most speakers spend 70% of their preparation time worrying about the words instead of the audience."),
           QStringLiteral("So we built a prompter that listens to you.")},
          {QStringLiteral("It follows your voice, it waits when you pause, and it finds you again when you skip ahead."),
           QStringLiteral("The basic plan costs $9 a month, and the team plan costs $149 a year for each seat."),
           QStringLiteral("Every plan includes an offline mode, so your notes never leave your laptop."),
           QStringLiteral("Our CEO, Daniel Okafor, likes to say that a good tool should disappear.")},
          {QStringLiteral("Later today, Maria Chen from our R&D group will show the new real-time captions."),
           QStringLiteral("After that, Tom Becker will talk about accessibility on iOS and Android."),
           QStringLiteral("Our first tester was a high-school teacher from Leeds who had never used a prompter."),
           QStringLiteral("After ten minutes she forgot it was there, and that moment is what this company is about."),
           QStringLiteral("Thank you all for coming, and enjoy the rest of the conference.")}},
         {QStringLiteral("I can see a few familiar faces out there."), QStringLiteral("Let me grab some water first."),
          QStringLiteral("You will hear more about that later.")},
         {{QStringLiteral("rented"), QStringLiteral("borrowed")},
          {QStringLiteral("hard."), QStringLiteral("difficult.")},
          {QStringLiteral("built"), QStringLiteral("made")},
          {QStringLiteral("laptop."), QStringLiteral("computer.")},
          {QStringLiteral("moment"), QStringLiteral("feeling")}}},
        {QStringLiteral("lecture"),
         {{QStringLiteral("Today we continue our study of the nitrogen cycle, which we began in week three."),
           QStringLiteral("Nitrogen makes up about 78% of the air we breathe, yet most living things cannot use it directly."),
           QStringLiteral("It has to be fixed first, which means turned into ammonia or nitrate.")},
          {QStringLiteral("In nature this work is done by bacteria, many of them living in the roots of peas and beans."),
           QStringLiteral("Some of these bacteria are anaerobic, so they only thrive where oxygen is scarce."),
           QStringLiteral("In 1909 the German chemist Fritz Haber showed how to fix nitrogen in a laboratory."),
           QStringLiteral("Carl Bosch turned his method into an industrial process a few years later.")},
          {QStringLiteral("The Haber-Bosch process now feeds roughly half of the world's population."),
           QStringLiteral("It also uses about 1.5% of all the energy produced on Earth each year."),
           QStringLiteral("The reaction runs at around 450 degrees and at two hundred times the pressure of the air."),
           QStringLiteral("Each tonne of ammonia releases close to 2.4 tonnes of carbon dioxide.")},
          {QStringLiteral("That is why the UN and the EU are funding low-carbon alternatives."),
           QStringLiteral("One promising idea uses electricity from wind farms to split water into hydrogen."),
           QStringLiteral("A pilot plant in Denmark opened in 2023 and cost about $80 million to build."),
           QStringLiteral("For next week, please read chapter 7 and answer questions 1 to 12."),
           QStringLiteral("The short quiz will count for 10% of your final grade.")}},
         {QStringLiteral("Are you all still with me?"), QStringLiteral("This part is on the exam, by the way."),
          QStringLiteral("Write that down if you have not already.")},
         {{QStringLiteral("study"), QStringLiteral("look")},
          {QStringLiteral("scarce."), QStringLiteral("rare.")},
          {QStringLiteral("showed"), QStringLiteral("found")},
          {QStringLiteral("roughly"), QStringLiteral("nearly")},
          {QStringLiteral("promising"), QStringLiteral("hopeful")}}},
        {QStringLiteral("news"),
         {{QStringLiteral("Good evening."),
           QStringLiteral("The city council of Riverton voted on Tuesday to approve a new light-rail line."),
           QStringLiteral("The line will run 14 kilometres from the airport to the old harbour district."),
           QStringLiteral("Planners hope the line will take 20,000 cars off the roads every single day."),
           QStringLiteral("Construction is set to begin in March 2026, and the first trains should carry passengers by 2030.")},
          {QStringLiteral("The project is expected to cost $1.8 billion, about 12% more than first planned."),
           QStringLiteral("Mayor Elena Vasquez called the vote a once-in-a-generation decision for the region."),
           QStringLiteral("Not everyone agrees with her."),
           QStringLiteral("A group of shop owners on King Street says the work will drive customers away for years.")},
          {QStringLiteral("They have collected more than 6,500 signatures against the current route."),
           QStringLiteral("The council says businesses will receive up to $25,000 each to cover lost income."),
           QStringLiteral("In a separate vote, members approved a 3.5% rise in property taxes for next year."),
           QStringLiteral("The rise will add about $140 to the yearly bill of an average household.")},
          {QStringLiteral("Meanwhile, the NHS trust that runs Riverton General says waiting times fell by 9% this spring."),
           QStringLiteral("Hospital director James Whitfield credited a new walk-in clinic that opened in April."),
           QStringLiteral("The weather tomorrow will be mostly dry, with highs of 21 degrees."),
           QStringLiteral("That is all for tonight.")}},
         {QStringLiteral("We will have more on that story later in the week."), QStringLiteral("Let me just check my notes."),
          QStringLiteral("And now for some better news.")},
         {{QStringLiteral("approve"), QStringLiteral("accept")},
          {QStringLiteral("begin"), QStringLiteral("start")},
          {QStringLiteral("drive"), QStringLiteral("push")},
          {QStringLiteral("collected"), QStringLiteral("gathered")},
          {QStringLiteral("mostly"), QStringLiteral("largely")}}},
        {QStringLiteral("story"),
         {{QStringLiteral("On the morning of her sixtieth birthday, Margaret Holloway decided to sail around Ireland."),
           QStringLiteral("She had bought a second-hand boat in 1998 for $4,200 and had never taken it farther than the bay."),
           QStringLiteral("Her son Peter thought the plan was reckless."),
           QStringLiteral("Her daughter Anna thought it was the best idea her mother had ever had.")},
          {QStringLiteral("Margaret spent the spring repairing the hull and reading old charts by candlelight."),
           QStringLiteral("She packed 30 tins of soup, two spare sails and a radio that worked about half of the time."),
           QStringLiteral("On the first of June she left Kinsale harbour at 5 in the morning."),
           QStringLiteral("The wind was kind for three days, and she covered nearly 200 miles.")},
          {QStringLiteral("Then a storm came in from the west, and the waves rose higher than the mast."),
           QStringLiteral("For eleven hours she held the tiller and sang every song she could remember."),
           QStringLiteral("When the sky cleared she found herself off the coast of Donegal, tired but unharmed."),
           QStringLiteral("A fisherman named Declan towed her into a small harbour and gave her a bowl of stew.")},
          {QStringLiteral("She finished the voyage 41 days after she set out, with a sunburnt nose and a notebook full of sketches."),
           QStringLiteral("Peter met her at the quay with a cake that said 60 and counting."),
           QStringLiteral("She still keeps the notebook next to her bed."),
           QStringLiteral("Next summer, she says, she will try Scotland.")}},
         {QStringLiteral("I always loved that part of the story."), QStringLiteral("Now this is where it gets exciting."),
          QStringLiteral("You can probably guess what happened next.")},
         {{QStringLiteral("reckless."), QStringLiteral("foolish.")},
          {QStringLiteral("repairing"), QStringLiteral("fixing")},
          {QStringLiteral("kind"), QStringLiteral("gentle")},
          {QStringLiteral("tired"), QStringLiteral("exhausted")},
          {QStringLiteral("keeps"), QStringLiteral("holds")}}},
        {QStringLiteral("techtalk"),
         {{QStringLiteral("Hi everyone, I am Sam Oduya, and I work on the inference team at Northwind."),
           QStringLiteral("Today I want to talk about how we cut our serving costs by 63% in about six months."),
           QStringLiteral("In January our cluster had 64 GPUs, and our monthly bill was close to $310,000.")},
          {QStringLiteral("Most of that money was wasted on idle hardware between traffic peaks."),
           QStringLiteral("The first fix was simple: we moved from fixed batches to dynamic batching."),
           QStringLiteral("That alone raised throughput from 850 to roughly 2,100 requests per second."),
           QStringLiteral("The second fix was quantization, storing the weights as 8-bit integers instead of 16-bit floats.")},
          {QStringLiteral("Our accuracy dropped by only 0.4 points on the internal benchmark."),
           QStringLiteral("Third, we rewrote the tokenizer in Rust, which cut the median latency from 120 to 45 milliseconds."),
           QStringLiteral("We also moved the whole stack from AWS to a smaller provider with cheaper H100 machines."),
           QStringLiteral("The migration took 11 weeks and one very long weekend.")},
          {QStringLiteral("Not everything worked, of course."),
           QStringLiteral("Our attempt at speculative decoding made the p99 latency worse, so we rolled it back."),
           QStringLiteral("If you want the details, our write-up is on the company blog, and the code is open-source under the MIT license."),
           QStringLiteral("Thanks for listening, and I am happy to take questions.")}},
         {QStringLiteral("I promise this is less boring than it sounds."), QStringLiteral("Sorry, let me go back a slide."),
          QStringLiteral("We learned that one the hard way.")},
         {{QStringLiteral("wasted"), QStringLiteral("lost")},
          {QStringLiteral("simple:"), QStringLiteral("easy:")},
          {QStringLiteral("raised"), QStringLiteral("lifted")},
          {QStringLiteral("rewrote"), QStringLiteral("rebuilt")},
          {QStringLiteral("worse,"), QStringLiteral("slower,")}}},
    };
    // Handing out a const reference avoids copying the texts on each call; a caller that wants to
    // change a script has to take its own copy.
    return all;
}

// The script's text: one paragraph a line.
inline QString text(const Script& script) {
    // Collects one string per paragraph. Both joins put their separator only between items, so the
    // result has no space or line break at its end.
    QStringList lines;
    // The space keeps the last word of a sentence apart from the first of the next. Without it the
    // keynote's "2024." and "My" would run together as one word, and every later word number would
    // be one too low.
    for (const QStringList& sentences : script.paragraphs) lines << sentences.join(QLatin1Char(' '));
    // layout() in FollowingRun.h splits at this character to number the paragraphs, so the
    // separator here and the one there have to stay the same. The keynote's four paragraphs give
    // four lines with three breaks between them. A script without paragraphs gives an empty
    // string, which layout() turns into the end line alone.
    return lines.join(QLatin1Char('\n'));
}

// Drops the paragraph borders but keeps the order, so an index counts through the whole script.
// The keynote's first paragraph has 4 sentences, so index 4 is the one that opens the second
// paragraph, and the indices run from 0 to 17. A sentence's first word number is the sum of the
// word counts before it: 7 for the keynote's second sentence, as the first has seven words.
inline QList<QString> sentences(const Script& script) {
    QStringList out;
    // Appending a list adds its elements one by one, so the result stays flat; a paragraph without
    // sentences adds nothing.
    for (const QStringList& paragraph : script.paragraphs) out << paragraph;
    return out;
}

}  // namespace EvaluationScripts
