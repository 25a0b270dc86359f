/*
 * Builds one new instance of each style effect and returns them all as pointers to their common
 * base, so a caller can loop over them without knowing the concrete types. Effects whose settings
 * go beyond the constructor are first made as named locals and adjusted through their setters; the
 * others are constructed directly in the returned list. Nothing is kept between calls, so two
 * callers never share an effect.
 */
#pragma once

#include <memory>
#include <vector>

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

/* The eighteen style effects in one list, for the tests of the program and the benchmark of its cost. */

namespace Ovl::Tests::DirectEffects
{
	/** @brief The eighteen style effects, each as a creator would set it up, with every optional branch of its code on. */
	inline std::vector< std::shared_ptr< Graphics::DirectPostProcessEffect > >
	allStyleEffects ()
	{
		using namespace Graphics::Effects::Style;

		// The local keeps the concrete type, which lets its setters be called before the pointer
		// is converted to the base type in the returned list.
		auto blackAndWhite = std::make_shared< BlackAndWhite >();
		blackAndWhite->setGamma(1.8F);
		blackAndWhite->setLevels(6);

		auto colorGrading = std::make_shared< ColorGrading >();
		colorGrading->setWhiteBalance(4500.0F, 0.2F);
		colorGrading->setHueShift(0.5F);
		colorGrading->setGamma(1.2F);

		auto aberration = std::make_shared< ChromaticAberration >(0.01F);
		aberration->setRadial(true);
		aberration->setBarrelDistortion(true);

		auto ghosting = std::make_shared< SignalGhosting >();
		ghosting->setSecondGhost(true);

		auto tracking = std::make_shared< VHSAberration >(0.5F);
		tracking->setHeadSwitching(true);

		auto vignetting = std::make_shared< Vignetting >(0.5F, 0.4F);
		vignetting->setRoundness(1.5F);

		// The order follows the includes above. The list copies the named pointers, and once the
		// locals are gone the vector alone owns the effects. A new style effect has to be added
		// here by hand, since nothing registers itself.
		return {blackAndWhite, std::make_shared< CRTPhosphor >(), std::make_shared< ChromaBleeding >(0.5F), aberration, colorGrading,
			std::make_shared< Dithering >(), std::make_shared< DustAndHair >(0.5F), std::make_shared< FilmGrain >(0.1F), std::make_shared< Flicker >(0.1F),
			std::make_shared< FrameMasking >(0.1F), std::make_shared< PhosphorBloom >(0.5F, 0.7F), std::make_shared< Pixelation >(), std::make_shared< Retro >(),
			std::make_shared< Scanlines >(0.3F), ghosting, tracking, std::make_shared< VerticalJitter >(0.01F), vignetting};
	}
}
