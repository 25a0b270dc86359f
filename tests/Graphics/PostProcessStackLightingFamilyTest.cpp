/*
 * Installs the lighting family on fresh stacks and checks what each holds, selects and runs. The
 * lane travels through the renderer's settings: readLaneSetting() must come before
 * installLightingFamily(), and the value read last is the one in force for the next stack. One
 * test walks five lane values and stops at the selection, without any frame decision. The other
 * fixes the lane and calls syncSlotSelection() to see which occupants run and which are created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Graphics/Effects/Lighting/SSAO.hpp"
#include "Graphics/Effects/Lighting/SSContactShadows.hpp"
#include "Graphics/Effects/Lighting/SSGI.hpp"
#include "Graphics/Effects/Lighting/SSR.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The lighting family installed on a stack of a started window-less renderer on lavapipe, which has no acceleration
 * structure builder: the four screen-space occupants, the lane read from a settings.json (its warnings once per
 * installation) and the concept gates, of which only contact shadows and ambient occlusion are on by default.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Base::Severity;
		using namespace Effects::Lighting;

		constexpr auto Tag{PostProcessStack::TracerTag};

		const std::string NoBuilderWarning{"'Core/Graphics/PostProcessing/LightingLane' asks for the ray-traced lighting lane, but no acceleration structure builder exists: "
			"this device has no ray tracing support (no VK_KHR_acceleration_structure / VK_KHR_ray_query). The lighting family starts on the SCREEN-SPACE lane. "
			"Set the key to 'Auto' to follow what this machine can actually do."};
		const std::string NotALaneWarning{"'Core/Graphics/PostProcessing/LightingLane' holds 'raytracing', which is not a lighting lane. "
			"Expected 'Auto', 'RayTracing', 'ScreenSpace' or 'None' — behaving as 'Auto'."};

		class PostProcessStackLightingFamilyTest : public Tests::Offscreen::RendererTest
		{
			protected:

				PostProcessStackLightingFamilyTest () noexcept : RendererTest{8, 8} { }

				/** @brief The settings.json holding that lane, read into the renderer's settings. */
				void
				readLaneSetting (const std::string & lane)
				{
					const Tests::ScratchDirectory scratch;
					const auto file = scratch / "settings.json";
					// The stream is a temporary, destroyed at the end of this statement, so the
					// text is flushed and the file closed before readFile() opens it. The lane
					// goes in unescaped between the quotes that end and begin the two raw strings:
					// None gives {"LightingLane": "None"} at the innermost level.
					std::ofstream{file} << R"({"Core": {"Graphics": {"PostProcessing": {"LightingLane": ")" << lane << R"("}}}})";
					// A failed ASSERT returns from this helper only, which is why the callers wrap
					// it in ASSERT_NO_FATAL_FAILURE.
					ASSERT_TRUE(this->renderer().primaryServices().settings().readFile(file));
				}

				/** @brief The labels of the slot's occupants in the published chain, in filing order. */
				[[nodiscard]]
				static std::string
				occupants (const PostProcessStack & stack, EffectSlot slot)
				{
					const auto snapshot = stack.chainSnapshot();
					std::string labels;

					for ( const auto & occupant : snapshot.occupants[static_cast< size_t >(slot)] )
					{
						// The space comes before every label but the first, so two occupants read
						// "A B" and an empty slot reads "". Equality with a single tag therefore
						// also proves that the slot has no second occupant.
						labels += (labels.empty() ? "" : " ") + occupant.label;
					}

					return labels;
				}

				[[nodiscard]]
				static std::string
				label (const std::shared_ptr< IndirectPostProcessEffect > & effect)
				{
					// A null occupant becomes "none", so an empty selection compares as text
					// instead of being dereferenced.
					return effect != nullptr ? effect->label() : "none";
				}
		};

		TEST_F(PostProcessStackLightingFamilyTest, TheLaneSettingSelectsTheScreenSpaceLaneOrNoneWithItsWarningOnce)
		{
			struct Case
			{
				const char * setting;
				std::optional< LightingLane > lane;
				// Null when the setting must raise no warning.
				const std::string * warning;
			};

			// "None" still files the four occupants but leaves no lane. "raytracing" differs from
			// a valid name only by its case, is refused as a lane and ends like "Auto".
			const std::array< Case, 5 > cases{{
				{"ScreenSpace", LightingLane::ScreenSpace, nullptr},
				{"None", std::nullopt, nullptr},
				{"Auto", LightingLane::ScreenSpace, nullptr},
				{"RayTracing", LightingLane::ScreenSpace, &NoBuilderWarning},
				{"raytracing", LightingLane::ScreenSpace, &NotALaneWarning}
			}};

			// The ScreenSpace results expected for "Auto" and "RayTracing" hold only without a
			// builder.
			ASSERT_EQ(this->renderer().accelerationStructureBuilder(), nullptr) << "lavapipe has no ray tracing";

			for ( const auto & test : cases )
			{
				ASSERT_NO_FATAL_FAILURE(this->readLaneSetting(test.setting));

				// Opened before the installation and anew for each case, so the counts below cover
				// one installation.
				const Tests::TraceCapture traces;
				PostProcessStack stack;
				stack.installLightingFamily(this->renderer());

				EXPECT_EQ(occupants(stack, EffectSlot::ContactShadows), SSContactShadows::TracerTag) << test.setting;
				EXPECT_EQ(occupants(stack, EffectSlot::IndirectDiffuse), SSGI::TracerTag) << test.setting;
				EXPECT_EQ(occupants(stack, EffectSlot::Reflections), SSR::TracerTag) << test.setting;
				EXPECT_EQ(occupants(stack, EffectSlot::AmbientOcclusion), SSAO::TracerTag) << test.setting;
				EXPECT_EQ(stack.lightingLane(), test.lane) << test.setting;

				// The lane decides only these two selections; the other two slots stay unselected
				// in all five cases because their concepts are off by default.
				const bool lane = test.lane.has_value();
				EXPECT_EQ(label(stack.selectedOccupant(EffectSlot::ContactShadows)), lane ? SSContactShadows::TracerTag : "none") << test.setting;
				EXPECT_EQ(label(stack.selectedOccupant(EffectSlot::AmbientOcclusion)), lane ? SSAO::TracerTag : "none") << test.setting;
				EXPECT_EQ(label(stack.selectedOccupant(EffectSlot::IndirectDiffuse)), "none") << test.setting;
				EXPECT_EQ(label(stack.selectedOccupant(EffectSlot::Reflections)), "none") << test.setting;

				for ( const auto * warning : {&NoBuilderWarning, &NotALaneWarning} )
				{
					// Compares addresses, not texts: for "RayTracing" the first warning must
					// appear once and the second not at all, and a null pointer expects zero of
					// both.
					EXPECT_EQ(traces.count(Severity::Warning, Tag, *warning), warning == test.warning ? 1U : 0U) << test.setting;
				}

				// Counts by tag and severity whatever the text, which catches a stack warning that
				// the exact matches above would miss.
				const auto stackWarnings = std::ranges::count_if(traces.entries(), [] (const auto & entry) { return entry.severity == Severity::Warning && entry.tag == Tag; });
				EXPECT_EQ(stackWarnings, test.warning != nullptr ? 1 : 0) << test.setting << ": no other warning";
			}

			// The loop ends with "raytracing" in the renderer's settings; this puts a valid lane
			// back.
			ASSERT_NO_FATAL_FAILURE(this->readLaneSetting("ScreenSpace"));
		}

		/* The default gates: the frames run contact shadows (which need the sun) and ambient occlusion, nothing else. */
		TEST_F(PostProcessStackLightingFamilyTest, WithTheDefaultGatesOnlyContactShadowsAndAmbientOcclusionRun)
		{
			ASSERT_NO_FATAL_FAILURE(this->readLaneSetting("ScreenSpace"));

			PostProcessStack stack;
			stack.installLightingFamily(this->renderer());

			EXPECT_TRUE(stack.isConceptEnabled(EffectSlot::ContactShadows));
			EXPECT_FALSE(stack.isConceptEnabled(EffectSlot::IndirectDiffuse));
			EXPECT_FALSE(stack.isConceptEnabled(EffectSlot::Reflections));
			EXPECT_TRUE(stack.isConceptEnabled(EffectSlot::AmbientOcclusion));

			for ( int frame = 0; frame < 2; ++frame )
			{
				// Contact shadows need lightSet; the other conditions keep their defaults.
				stack.syncSlotSelection(this->renderer(), PostProcessStack::RunConditions{.lightSet = true});
			}

			EXPECT_EQ(label(stack.effectiveOccupant(EffectSlot::ContactShadows)), SSContactShadows::TracerTag);
			EXPECT_EQ(label(stack.effectiveOccupant(EffectSlot::AmbientOcclusion)), SSAO::TracerTag);
			EXPECT_EQ(label(stack.effectiveOccupant(EffectSlot::IndirectDiffuse)), "none");
			EXPECT_EQ(label(stack.effectiveOccupant(EffectSlot::Reflections)), "none");

			for ( const auto slot : {EffectSlot::IndirectDiffuse, EffectSlot::Reflections} )
			{
				const auto occupant = stack.chainSnapshot().occupants[static_cast< size_t >(slot)];
				// Guards the front() call below against an empty list.
				ASSERT_EQ(occupant.size(), 1U);
				EXPECT_FALSE(occupant.front().created) << to_cstring(slot) << ": an effect that never runs is never made";
			}

			// The frame decisions created the effects that ran, so they are released here while
			// the renderer is still up.
			stack.destroyAll();
		}
	}
}
