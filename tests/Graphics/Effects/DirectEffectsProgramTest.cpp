/*
 * Generates post-processing fragment programs from lists of effects and checks the text and the
 * compilation of what comes out, without looking at drawn pixels. A test hands its list to the
 * fixture, which builds a generator, generates the program and returns the fragment source as a
 * string to search. The generator stays in the fixture afterwards, so a test can also reach the
 * whole program, but only until the next generation or the teardown. Source generation therefore
 * has to come before anything that uses the stored program.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DirectEffectTesting.hpp"
#include "StyleEffectSet.hpp"
#include "Graphics/Effects/Resolve/FXAA.hpp"
#include "Graphics/Effects/Resolve/FXAASharpen.hpp"
#include "Graphics/Effects/Resolve/Sharpen.hpp"
#include "Graphics/Effects/Style/BlackAndWhite.hpp"
#include "Graphics/Effects/Style/CRTPhosphor.hpp"
#include "Graphics/Effects/Style/ChromaBleeding.hpp"
#include "Graphics/Effects/Style/ChromaticAberration.hpp"
#include "Graphics/Effects/Style/ColorGrading.hpp"
#include "Graphics/Effects/Style/Dithering.hpp"
#include "Graphics/Effects/Style/DustAndHair.hpp"
#include "Graphics/Effects/Style/FilmGrain.hpp"
#include "Graphics/Effects/Style/Flicker.hpp"
#include "Graphics/Effects/Style/FrameMasking.hpp"
#include "Graphics/Effects/Style/PhosphorBloom.hpp"
#include "Graphics/Effects/Style/Pixelation.hpp"
#include "Graphics/Effects/Style/Retro.hpp"
#include "Graphics/Effects/Style/Scanlines.hpp"
#include "Graphics/Effects/Style/SignalGhosting.hpp"
#include "Graphics/Effects/Style/VHSAberration.hpp"
#include "Graphics/Effects/Style/VerticalJitter.hpp"
#include "Graphics/Effects/Style/Vignetting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/FragmentShader.hpp"

namespace Ovl::Tests::DirectEffects
{
	namespace
	{
		using namespace Graphics::Effects::Resolve;
		using namespace Graphics::Effects::Style;
		using Effects = Tessaline::Generator::PostProcessing::Effects;

		class DirectEffectsProgramTest : public GeneratorFixture::PostProcessingDrawingTest
		{
			protected:

				DirectEffectsProgramTest () noexcept : PostProcessingDrawingTest{16, 16} { }

				void
				TearDown () override
				{
					// Without this the generator would live until the fixture's destructor, which
					// runs after the base class has torn down its part.
					m_generator.reset();

					PostProcessingDrawingTest::TearDown();
				}

				/** @brief The fragment stage generated for the effects; empty, with a failure, when the generation fails. */
				[[nodiscard]]
				std::string
				fragmentSource (const Effects & effects)
				{
					// Storing the new generator destroys the one of the previous call, so a
					// program reached through an earlier call must not be used after this line.
					m_generator = this->makeGenerator(effects);

					// The program is asked for only once the generation has succeeded, and both
					// conditions must hold before the dereference below.
					if ( !m_generator->generateShaderProgram(this->renderer(), "460", "core") || m_generator->shaderProgram() == nullptr )
					{
						// A non-fatal failure, because the fatal ASSERT macros need a function
						// returning void. The caller goes on with an empty string and has to stop
						// by itself if it needs the program.
						ADD_FAILURE() << "the program was not generated";

						return {};
					}

					return m_generator->shaderProgram()->fragmentShader()->sourceCode();
				}

				// The generator of the latest fragmentSource() call, null before the first one.
				std::unique_ptr< Tessaline::Generator::PostProcessing > m_generator;
		};
	}

	TEST_F(DirectEffectsProgramTest, AllEighteenAndTwoOfOneClassCompileAndValidate)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		auto twice = allStyleEffects();
		// A separate vector is needed because std::vector::insert() does not accept a range taken
		// from the vector it inserts into.
		const auto again = allStyleEffects();
		twice.insert(twice.end(), again.begin(), again.end());

		// Lists that repeat a class, with the same or with different parameters (Scanlines at 0.5
		// and 0.2), require that what the second effect writes does not clash with the first in
		// one program.
		const std::vector< std::pair< const char *, Effects > > lists{
			{"the eighteen", allStyleEffects()},
			{"the eighteen twice", twice},
			{"two Scanlines", {std::make_shared< Scanlines >(0.5F), std::make_shared< Scanlines >(0.2F)}},
			{"two FXAA, FXAASharpen and two Sharpen", {std::make_shared< FXAA >(), std::make_shared< FXAA >(0.5F), std::make_shared< FXAASharpen >(),
				std::make_shared< Sharpen >(), std::make_shared< Sharpen >(0.9F)}},
			{"the eighteen after the resolve filters", [] {
				// The list is joined from two parts, which a braced initializer cannot do, so a
				// lambda called on the spot builds it, the resolve filters first.
				Effects effects{std::make_shared< FXAA >(), std::make_shared< FXAASharpen >(), std::make_shared< Sharpen >()};
				const auto style = allStyleEffects();
				effects.insert(effects.end(), style.begin(), style.end());

				return effects;
			}()}
		};

		for ( const auto & [name, effects] : lists )
		{
			SCOPED_TRACE(name);

			// Fatal on purpose: after a failed generation the next line would dereference a
			// program that may be null.
			ASSERT_FALSE(this->fragmentSource(effects).empty());
			GeneratorFixture::expectStagesCompile(*m_generator->shaderProgram());
		}
	}

	TEST_F(DirectEffectsProgramTest, FXAAAndFXAASharpenShareOneDeclarationOfTheFunctions)
	{
		// The capture has to exist before the generation, since the warnings counted below are
		// traced while the source is built.
		Tests::TraceCapture traces;

		const auto source = this->fragmentSource({std::make_shared< FXAA >(), std::make_shared< FXAASharpen >()});

		// Whole signatures are searched, as the bare names also appear where the functions are
		// called.
		for ( const auto * definition : {"float ov_fxaaLuma (in sampler2D srcSampler, in vec2 uv)", "vec3 ov_fxaa (in sampler2D srcSampler, in vec2 uv, in vec2 texelSize, in float subpixelQuality, in float edgeThreshold, in float edgeThresholdMin)"} )
		{
			const auto first = source.find(definition);
			// Must be fatal: if nothing was found, first + 1 would wrap from npos to 0 and the
			// next search would start over from the beginning.
			ASSERT_NE(first, std::string::npos) << definition << "\n" << source;
			EXPECT_EQ(source.find(definition, first + 1), std::string::npos) << definition;
		}

		/* The second effect's declarations are kept out with the shader's warning, once each. */
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tessaline::AbstractShader::TracerTag, "A function declaration named 'ov_fxaaLuma' already exists !"), 1U);
		// The closing quote after the name keeps this message apart from the one about
		// 'ov_fxaaLuma'.
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tessaline::AbstractShader::TracerTag, "A function declaration named 'ov_fxaa' already exists !"), 1U);

		/* Both write their call with their parameters, the defaults as text of six significant digits. */
		EXPECT_NE(source.find("ov_fxaa(uPrimarySampler, sv2DTexCoord0, 1.0 / pcPostProcessing.frameSize, 0.75, 0.166, 0.0833)"), std::string::npos) << source;
	}

	TEST_F(DirectEffectsProgramTest, EachEffectNamesItselfAndWritesItsOptionalStepsOnlyWhenTheyDoSomething)
	{
		// One effect alone in a program, with the texts its source must contain and those it must
		// not. An empty list checks nothing.
		struct Case
		{
			const char * name;
			std::shared_ptr< Graphics::DirectPostProcessEffect > effect;
			std::vector< std::string > present;
			std::vector< std::string > absent;
		};

		// The gamma cases sit on both sides of the point where the step gets written: 1.0005 must
		// leave the power out, 1.01 must bring it in.
		const auto blackAndWhite = [] (float gamma) {
			auto effect = std::make_shared< BlackAndWhite >();
			effect->setGamma(gamma);

			return effect;
		};

		// 6500 K without tint must write no white balance, while 2 K more, or a tint of 0.01, is
		// enough to write it.
		const auto whiteBalanced = [] (float temperature, float tint) {
			auto effect = std::make_shared< ColorGrading >();
			effect->setWhiteBalance(temperature, tint);

			return effect;
		};

		const auto aberration = [] (bool radial, bool barrel) {
			auto effect = std::make_shared< ChromaticAberration >(0.01F);
			effect->setRadial(radial);
			effect->setBarrelDistortion(barrel);

			return effect;
		};

		// These two need a switch turned on after construction, so they are built ahead of the
		// table. Default ones in the table check that the optional text is absent.
		auto ghosts = std::make_shared< SignalGhosting >();
		ghosts->setSecondGhost(true);
		auto headSwitching = std::make_shared< VHSAberration >(0.2F);
		headSwitching->setHeadSwitching(true);

		// Searched in the whole fragment source, so a case listing it as absent also needs the
		// rest of the generated program to be free of it.
		const std::string power{"pow("};
		const std::string whiteBalance{"vec3(2.2)"};

		// Parameters end up as literal text, so the expected strings follow the number formatting:
		// Scanlines at 1.0F is looked up as "sl_dark * 1;", without a decimal point. The "\n\t"
		// between two comments requires the barrel step to come directly before the aberration
		// step.
		const std::vector< Case > cases{
			{"FXAA", std::make_shared< FXAA >(), {"/* FXAA 3.11 Quality 12 anti-aliasing (fetch override). */"}, {}},
			{"FXAASharpen", std::make_shared< FXAASharpen >(), {"/* FXAA 3.11 + CAS sharpening (fetch override). */"}, {}},
			{"Sharpen", std::make_shared< Sharpen >(), {"/* Adaptive contrast sharpening (CAS-style, 5-tap cross). */", "textureOffset(uPrimarySampler, sv2DTexCoord0, ivec2(0, -1))"}, {}},
			{"BlackAndWhite gamma 1.0005", blackAndWhite(1.0005F), {"/* Black and white effect. */"}, {power}},
			{"BlackAndWhite gamma 1.01", blackAndWhite(1.01F), {power}, {}},
			{"ColorGrading 6500 K", whiteBalanced(6500.0F, 0.0F), {"/* Color grading effect. */"}, {whiteBalance, "atan(", power}},
			{"ColorGrading 6502 K", whiteBalanced(6502.0F, 0.0F), {whiteBalance}, {}},
			{"ColorGrading tint", whiteBalanced(6500.0F, 0.01F), {whiteBalance}, {}},
			{"ChromaticAberration linear", aberration(false, false), {"/* Linear chromatic aberration effect. */"}, {"Barrel", "Radial"}},
			{"ChromaticAberration radial on a barrel", aberration(true, true),
				{"/* Barrel distortion (CRT glass curvature). */\n\t/* Radial chromatic aberration effect (lens dispersion). */"}, {"Linear", "Barrel distortion only"}},
			{"ChromaticAberration barrel only", aberration(false, true),
				{"/* Barrel distortion (CRT glass curvature). */\n\t/* Barrel distortion only (no chromatic aberration). */"}, {"Radial", "Linear"}},
			{"CRTPhosphor", std::make_shared< CRTPhosphor >(), {"/* CRT phosphor grid effect (aperture grille). */"}, {}},
			{"ChromaBleeding", std::make_shared< ChromaBleeding >(0.3F), {"/* Chroma bleeding effect (NTSC/PAL low-bandwidth chroma). */"}, {}},
			{"Dithering", std::make_shared< Dithering >(), {"/* Ordered Bayer dithering effect. */", "int[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5)"}, {}},
			{"DustAndHair", std::make_shared< DustAndHair >(0.5F), {"/* Dust and hair effect (projector gate debris shadows). */", "dh_i < 8;", "dh_j < 2;"}, {}},
			{"FilmGrain", std::make_shared< FilmGrain >(0.1F), {"/* Film grain effect (two-layer silver halide simulation). */"}, {}},
			{"Flicker", std::make_shared< Flicker >(0.1F), {"/* Flicker effect (arc-lamp projector luminosity instability). */"}, {}},
			{"FrameMasking", std::make_shared< FrameMasking >(0.1F), {"/* CRT frame masking effect (rounded corners). */"}, {}},
			{"PhosphorBloom", std::make_shared< PhosphorBloom >(0.2F, 0.8F), {"/* CRT phosphor bloom effect. */"}, {}},
			{"Pixelation", std::make_shared< Pixelation >(), {"/* Pixelation effect (low-resolution pixel blocks). */"}, {}},
			{"Retro", std::make_shared< Retro >(), {"/* Retro color quantization effect. */", "/ 0.125 + 0.5) * 0.125"}, {}},
			{"Scanlines", std::make_shared< Scanlines >(1.0F), {"/* CRT scanline effect. */", "mod(gl_FragCoord.y, 2)", "smoothstep(0.5, 1.5, sl_phase)", "sl_dark * 1;"}, {}},
			{"SignalGhosting", std::make_shared< SignalGhosting >(), {"/* Signal ghosting effect (multipath reception). */"}, {"Second ghost"}},
			{"SignalGhosting with its second ghost", ghosts, {"/* Second ghost (weaker, further offset). */", "vec2(0.0375, 0.0)", "* 0.035;"}, {}},
			{"VHSAberration", std::make_shared< VHSAberration >(0.2F), {"/* VHS tracking aberration effect. */"}, {"head switching"}},
			{"VHSAberration with head switching", headSwitching, {"/* VHS head switching sync error (bottom of frame). */"}, {}},
			{"VerticalJitter", std::make_shared< VerticalJitter >(0.01F), {"/* Vertical jitter effect (film pull-down claw mechanical instability). */"}, {}},
			{"Vignetting", std::make_shared< Vignetting >(0.5F, 0.4F), {"/* Vignetting effect (parametric radial darkening). */", "length(vg_v)"}, {power}}
		};

		for ( const auto & [name, effect, present, absent] : cases )
		{
			SCOPED_TRACE(name);

			// The list holds this effect only, so no other effect can supply or hide a text.
			const auto source = this->fragmentSource({effect});

			for ( const auto & text : present )
			{
				EXPECT_NE(source.find(text), std::string::npos) << text << "\n" << source;
			}

			for ( const auto & text : absent )
			{
				EXPECT_EQ(source.find(text), std::string::npos) << text << "\n" << source;
			}
		}
	}
}
