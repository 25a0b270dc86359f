#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "Abstract.hpp"

namespace Ovl::Graphics::Renderable
{
	class AbstractBackground;
}

namespace Ovl::Scenes::Component
{
	class CelestialClock;

	/**
	 * @brief The link that dims the scene's sky background with the sun: each logic cycle it writes the background's
	 * luminance as its day luminance times a factor of the sun elevation that a celestial clock gives. The factor
	 * follows a twilight curve, night factor + (1 - night factor) × smoothstep((elevation - dusk) / (day - dusk)); it
	 * is written in steps of 1/1024, only when it moves by 1/2048 or more. The follower anchors on the scene's
	 * background, reading its day luminance there; a dynamic sky follows the sun by itself and is left alone (one
	 * warning).
	 * @note The factor is -1 from a binding, a configuration or a new anchor until the next write. processLogics runs
	 * on the logics thread; bind and configure on the thread that holds the scene; the readers on any thread. The
	 * log tag is "SkyFollowsSun".
	 */
	class SkyFollowsSun final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("SkyFollowsSun", Abstract);

			/** @brief The steps of the written factor, and the least move that is written. */
			static constexpr float FactorStep{1.0F / 1024.0F};
			static constexpr float FactorThreshold{1.0F / 2048.0F};
			/** @brief The factor before any write. */
			static constexpr float Unwritten{-1.0F};

			/** @brief The twilight curve: sun elevations in degrees, and the factor at night. */
			struct Curve
			{
				float duskElevation{-6.0F};
				float dayElevation{10.0F};
				float nightFactor{0.01F};
			};

			/** @brief A follower of the clock's sun (may be null: nothing is written until one is bound), with the default curve. */
			SkyFollowsSun (std::string name, AbstractEntity & parentEntity, const std::shared_ptr< const CelestialClock > & clock) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief Follows another clock (null: none); the factor goes back to -1. */
			void bind (const std::shared_ptr< const CelestialClock > & clock) noexcept;

			/**
			 * @brief Takes a curve, its night factor held within [0, 1]; a day elevation not above the dusk one gives -6°
			 * and 10° with a warning, a non-finite value is refused (traced) and the curve kept. The factor goes back to -1.
			 */
			void configure (const Curve & curve) noexcept;

			[[nodiscard]] Curve curve () const noexcept;

			/** @brief The factor last written, -1 before the first write. Any thread. */
			[[nodiscard]] float factor () const noexcept { return m_factor.load(std::memory_order_acquire); }

			/** @brief The day luminance (nits) of the background anchored on; 0 before an anchor. Any thread. */
			[[nodiscard]] float dayLuminance () const noexcept { return m_dayLuminance.load(std::memory_order_acquire); }

			/** @brief The factor of the curve at a sun elevation (degrees); the curve's day must be above its dusk. */
			[[nodiscard]]
			static float factorAt (const Curve & curve, float elevation) noexcept;

			/** @brief What to write after last for a factor: its 1/1024 step when it moved by 1/2048 or more (always after -1), else nothing. */
			[[nodiscard]]
			static std::optional< float > nextWrite (float last, float factor) noexcept;

			/** @brief Anchors on the scene's background when it changed, then writes the background's luminance when the factor moved, and refreshes the views' ambient properties. */
			void processLogics (Scene & scene) noexcept override;

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

		private:

			/** @brief Takes a new background: its day luminance, the factor back to -1; a dynamic sky is warned of once. */
			void anchor (const std::shared_ptr< Graphics::Renderable::AbstractBackground > & background) noexcept;

			std::weak_ptr< const CelestialClock > m_clock;
			std::weak_ptr< Graphics::Renderable::AbstractBackground > m_anchor;
			bool m_anchored{false};
			bool m_anchorIsDynamicSky{false};
			bool m_dynamicSkyWarned{false};
			Curve m_curve;
			std::atomic< float > m_factor{Unwritten};
			std::atomic< float > m_dayLuminance{0.0F};
	};
}
