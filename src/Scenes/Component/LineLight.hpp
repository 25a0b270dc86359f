#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Scenes/Component/RecordedLightEmitter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A light emitted along a tube around a polyline of up to nine points in its entity's space, of a
	 * luminance in nits, within a reach (0: unbounded). It never has a shadow map.
	 * @note Threads as AbstractLightEmitter.
	 */
	class LineLight final : public RecordedLightEmitter< LineLightRecord >
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("LineLight", AbstractLightEmitter);

			static constexpr uint32_t MaxPoints{LineLightRecord::MaxPoints};
			/** @brief The thinnest tube, in metres. */
			static constexpr float MinimumTubeRadius{0.00001F};
			static constexpr float Pi{3.1415927F};
			static constexpr float TwoPi{6.2831855F};

			using Point = Base::Math::Vector< 3, float >;

			/** @brief What a render-state slot holds of the line: its world-space polyline and photometry. */
			struct PublishedLine
			{
				std::array< Point, MaxPoints > points{};
				LightVec4 color{1.0F, 1.0F, 1.0F, 1.0F};
				float intensity{0.0F};
				/** @brief The reach, 0 = unbounded. */
				float radius{0.0F};
				float tubeRadius{0.0F};
				/** @brief How many points are used (at most nine). */
				uint32_t pointCount{0};
			};

			/** @brief A white line of 1000 nits from (0, 0, 0) to (1, 0, 0), of tube radius 0.01 m, unbounded. */
			LineLight (const std::string & name, AbstractEntity & entity) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			[[nodiscard]]
			Graphics::LightType lightType () const noexcept override { return Graphics::LightType::LineLight; }

			/**
			 * @brief Stores the points in the entity's space; more than nine are resampled to nine by arc length, the
			 * last one kept exactly. A NaN or infinite coordinate is refused ("setPolyline").
			 */
			void setPolyline (std::span< const Point > points) noexcept;

			/** @brief The points in the entity's space as stored. */
			[[nodiscard]]
			std::vector< Point > polyline () const;

			/** @brief Nine points at arc lengths k ÷ 8 of the total, the last one exactly the last point given; fewer than two points are kept. */
			[[nodiscard]]
			static std::vector< Point > resampleByArcLength (std::span< const Point > points);

			/** @brief setIntensity() with the larger of the luminance and 0; a NaN or infinite value is refused ("setLuminance"). */
			void setLuminance (float nits) noexcept;

			/**
			 * @brief setIntensity() with the larger of the flux and 0 divided by (tube radius × 2π × π); a NaN or infinite
			 * value is refused ("setLuminousFluxPerMetre").
			 */
			void setLuminousFluxPerMetre (float lumensPerMetre) noexcept;

			/** @brief ((intensity × π) × 2) × π × tube radius. */
			[[nodiscard]]
			float luminousFluxPerMetre () const noexcept;

			[[nodiscard]]
			float tubeRadius () const noexcept;

			/** @brief Stores the larger of 0.00001 and the value; the luminance stays. A NaN or infinite value is refused ("setTubeRadius"). */
			void setTubeRadius (float radius) noexcept;

			/* The reach (radius, setRadius) is the record's; PCFRadius and shadowBias answer 0 and their setters do nothing. */

			/* Published values: rendering thread, for a slot the hand-off gave it. The record ("LineLight") is 176 bytes. */

			/** @brief The slot's polyline in world space, its point count truncated and capped at nine. */
			[[nodiscard]]
			PublishedLine publishedLine (uint32_t slot) const noexcept;

			/**
			 * @brief Whether the light reaches the sphere in the slot: always when its published reach is 0 or less;
			 * otherwise when the sphere's centre lies within reach + radius of the published polyline.
			 */
			[[nodiscard]]
			bool touch (const Base::Math::Space3D::Sphere< float > & sphere, uint32_t slot) const noexcept;

			/** @brief None: a line light never has a shadow map. */
			[[nodiscard]]
			std::optional< ShadowProjection > shadowProjection () const noexcept override;

		private:

			void onLocationChange (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override;

			/** @brief The record's world points from the stored ones. Under the state lock. */
			void updateWorldPoints (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept;

			std::vector< Point > m_points{Point{0.0F, 0.0F, 0.0F}, Point{1.0F, 0.0F, 0.0F}};
	};
}
