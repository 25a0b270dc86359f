/*
 * Listens to what effect slots do to a source by rendering a short burst through a loopback device
 * and measuring the level after the dry sound has ended. A slot gets an effect, is enabled on one
 * send of a source, and the fixture then plays the burst and returns the level of the tail: above
 * 0.01 when a reverb is heard, exactly 0 when nothing is. Other tests look at refused arguments,
 * shared ownership of the effect, and slots built without EFX or without audio.
 */
#include <memory>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/EffectSlot.hpp"
#include "Audio/Effects/Echo.hpp"
#include "Audio/Effects/Reverb.hpp"
#include "Audio/Filters/LowPass.hpp"
#include "Audio/Utility.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using namespace AudioTesting;
		namespace Effects = Audio::Effects;
		namespace Filters = Audio::Filters;

		/* 0.1 s of a 1 kHz burst, then 0.5 s rendered: the tail is what the sends leave after the dry sound ended. */
		constexpr size_t BurstFrames{4800};
		// Measuring starts 4800 frames after the burst's end, which keeps its last samples out of
		// the result. The window runs from 0.2 s to 0.6 s, 19200 frames.
		constexpr size_t TailFirst{9600};
		constexpr size_t TailLast{28800};

		class EffectSlotTest : public testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_loopback.ready());
					// The tests use sends 0 and 1 and count on index 2 being the first one
					// refused.
					ASSERT_EQ(Audio::OpenAL::g_maxAuxiliarySends, 2);
					Audio::alFlushErrors();
				}

				/** @brief A slot holding a fresh reverb (its own reverb state, no tail of an earlier case). */
				[[nodiscard]]
				static std::unique_ptr< Audio::EffectSlot >
				reverbSlot ()
				{
					auto slot = std::make_unique< Audio::EffectSlot >();
					EXPECT_TRUE(slot->setEffect(std::make_shared< Effects::Reverb >()));

					return slot;
				}

				/** @brief Plays the burst on the source and gives the left channel's RMS of the tail. */
				[[nodiscard]]
				double
				tail (const RawSource & source) const
				{
					::alSourcei(source.identifier(), AL_SOURCE_RELATIVE, AL_TRUE);
					::alSourcei(source.identifier(), AL_BUFFER, static_cast< ALint >(m_burst.name()));
					::alSourcePlay(source.identifier());
					// A loopback device advances only when it is asked for frames, so the burst
					// starts at the first rendered frame and the result does not depend on timing.
					const auto output = m_loopback.render(TailLast);
					::alSourceStop(source.identifier());

					return rms(output, TailFirst, TailLast, 0);
				}

				// Declared before the buffer: members are built in this order and destroyed in
				// reverse, so the buffer exists only while the device does.
				LoopbackDevice m_loopback;
				// The cast makes this a floating-point division: 4800 frames give 0.1 s.
				RawBuffer m_burst{sine(1000.0, static_cast< double >(BurstFrames) / Frequency)};
		};

		TEST_F(EffectSlotTest, AReverbOnASendLeavesATailAndNoSendLeavesNone)
		{
			{
				RawSource dry;
				// Exact equality is meant: without a send, each sample in the window has to be 0.
				EXPECT_EQ(this->tail(dry), 0.0);
			}

			const auto slot = reverbSlot();
			RawSource wet;
			ASSERT_TRUE(slot->enable(wet, 0));

			const double level = this->tail(wet);
			EXPECT_GT(level, 0.01);
			// Goes into gtest's report, so the measured level can be read even when the test
			// passes.
			RecordProperty("ReverbTailRMS", std::to_string(level));
		}

		/* Each slot of a source holds its own send: the two sound apart, and switching one off leaves the other. */
		TEST_F(EffectSlotTest, TwoSendsOfOneSourceSoundAndSwitchOffApart)
		{
			struct Case
			{
				const char * name;
				bool first, second;
				// The send to switch off after enabling, 0 or 1, or -1 for none.
				int disabled;
				bool tail;
			};

			// In "both, send 0 off" the second slot alone must still give a tail. The last case
			// switches off the only send in use and so expects exact silence.
			const Case cases[]{
				{"send 0 alone", true, false, -1, true},
				{"send 1 alone", false, true, -1, true},
				{"both, send 0 off", true, true, 0, true},
				{"both, send 1 off", true, true, 1, true},
				{"send 1 alone, send 1 off", false, true, 1, false},
			};

			for ( const auto & test : cases )
			{
				SCOPED_TRACE(test.name);
				const auto first = reverbSlot();
				const auto second = reverbSlot();
				RawSource source;

				if ( test.first )
				{
					ASSERT_TRUE(first->enable(source, 0));
				}

				if ( test.second )
				{
					ASSERT_TRUE(second->enable(source, 1));
				}

				if ( test.disabled == 0 )
				{
					first->disable(source, 0);
				}
				else if ( test.disabled == 1 )
				{
					second->disable(source, 1);
				}

				const double level = this->tail(source);

				if ( test.tail )
				{
					EXPECT_GT(level, 0.01);
				}
				else
				{
					EXPECT_EQ(level, 0.0);
				}
			}

			EXPECT_FALSE(Audio::alGetErrors("sends", __FILE__, __LINE__));
		}

		TEST_F(EffectSlotTest, ASendPastTheDeviceSendsIsRefusedWithOpenALsError)
		{
			const auto slot = reverbSlot();
			RawSource source;
			TraceCapture capture;

			// Send indices start at 0, so the number of sends is itself the first index out of
			// range.
			EXPECT_FALSE(slot->enable(source, Audio::OpenAL::g_maxAuxiliarySends));
			EXPECT_TRUE(capture.anyContains("[alSource3i():"));
		}

		/* The send filter is read when the send is enabled: a silencing filter set afterwards acts at the next enable.
		 * (Each slot is declared before its source, so the source lets go of the slot's send before the slot goes.) */
		TEST_F(EffectSlotTest, ASendFilterActsFromTheNextEnable)
		{
			auto silence = std::make_shared< Filters::LowPass >();
			silence->setGain(0.0F);

			{
				const auto slot = reverbSlot();
				RawSource source;
				ASSERT_TRUE(slot->enable(source, 0));
				// Set after enable, so the tail of this block must still be heard; below, the same
				// two calls in the other order give silence.
				ASSERT_TRUE(slot->setFilter(silence));

				EXPECT_GT(this->tail(source), 0.01);
			}

			const auto slot = reverbSlot();
			RawSource source;
			ASSERT_TRUE(slot->setFilter(silence));
			ASSERT_TRUE(slot->enable(source, 0));

			EXPECT_EQ(this->tail(source), 0.0);
		}

		TEST_F(EffectSlotTest, AClearedSlotLeavesNoTail)
		{
			const auto slot = reverbSlot();
			RawSource source;
			ASSERT_TRUE(slot->enable(source, 0));

			// The send stays enabled here, so the silence comes from the slot having no effect any
			// more.
			slot->clearEffect();

			EXPECT_EQ(slot->effect(), nullptr);
			EXPECT_EQ(this->tail(source), 0.0);
		}

		TEST_F(EffectSlotTest, RefusesNullAndUncreatedObjectsAndKeepsThePreviousEffect)
		{
			Audio::EffectSlot slot;
			ASSERT_TRUE(slot.isCreated());
			const auto reverb = std::make_shared< Effects::Reverb >();
			ASSERT_TRUE(slot.setEffect(reverb));

			{
				TraceCapture capture;
				EXPECT_FALSE(slot.setEffect(nullptr));
				EXPECT_EQ(capture.count(Severity::Error, "EffectSlot", "Effect is a null pointer !"), 1U);
				EXPECT_EQ(slot.effect(), reverb);
			}

			{
				TraceCapture capture;
				EXPECT_FALSE(slot.setFilter(nullptr));
				EXPECT_EQ(capture.count(Severity::Error, "EffectSlot", "Filter is a null pointer !"), 1U);
			}

			// Objects built while audio is marked unavailable are not created in OpenAL. The flag
			// is back on before they are used, so the refusals below depend on the objects and not
			// on the flag.
			AudioLayerAccess::setAudioSystemAvailable(false);
			const auto unnamedEffect = std::make_shared< Effects::Echo >();
			const auto unnamedFilter = std::make_shared< Filters::LowPass >();
			AudioLayerAccess::setAudioSystemAvailable(true);

			TraceCapture capture;
			EXPECT_FALSE(slot.setEffect(unnamedEffect));
			EXPECT_FALSE(slot.setFilter(unnamedFilter));
			// Unlike a null pointer, an uncreated object is refused without a trace.
			EXPECT_TRUE(capture.entries().empty());
			EXPECT_EQ(slot.effect(), reverb);
			EXPECT_EQ(slot.filter(), nullptr);

		}

		TEST_F(EffectSlotTest, DestroyingASlotDetachesItsEffectWhichLivesOn)
		{
			const auto reverb = std::make_shared< Effects::Reverb >();
			ALuint name = 0;

			{
				Audio::EffectSlot slot;
				ASSERT_TRUE(slot.setEffect(reverb));
				// Copied out because the slot is gone when OpenAL is asked about the name.
				name = slot.identifier();
				// One owner is the local pointer, the other the slot; the count must fall back to
				// 1 with the slot.
				EXPECT_EQ(reverb.use_count(), 2);
			}

			EXPECT_EQ(Audio::OpenAL::alIsAuxiliaryEffectSlot(name), AL_FALSE);
			EXPECT_EQ(reverb.use_count(), 1);
			EXPECT_TRUE(reverb->isCreated());
			EXPECT_FALSE(Audio::alGetErrors("slot destruction", __FILE__, __LINE__));
		}

		TEST_F(EffectSlotTest, WithoutEFXASlotWarnsAndWithoutAudioItIsAPlaceholder)
		{
			{
				Audio::OpenAL::g_isEFXAvailable = false;
				// Must exist before the slot, as the warning comes from its constructor.
				TraceCapture capture;
				Audio::EffectSlot slot;
				Audio::OpenAL::g_isEFXAvailable = true;

				EXPECT_EQ(capture.count(Severity::Warning, "EffectSlot", "OpenAL EFX is not supported !"), 1U);
				EXPECT_EQ(slot.identifier(), 0U);
			}

			AudioLayerAccess::setAudioSystemAvailable(false);
			TraceCapture capture;
			Audio::EffectSlot slot;
			AudioLayerAccess::setAudioSystemAvailable(true);

			EXPECT_EQ(slot.identifier(), Audio::AbstractObject::Placeholder);
			EXPECT_TRUE(capture.entries().empty());
		}
	}
}
