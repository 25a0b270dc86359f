#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Pixmap.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief How bright a moon is, relative to a uniform moon of the same albedo, for every position of the sub-solar
	 * point, measured from its equirectangular surface map (centre column = longitude 0 facing the observer, longitude
	 * growing eastward, row 0 at the north). A plain value: measured once, then read from any thread.
	 * @note Moon frame: x from the centre toward the observer, z toward the north pole, y eastward (longitude +90°).
	 */
	class MoonSurfacePhotometry final
	{
		public:

			using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;
			using Vector3 = Base::Math::Vector< 3, float >;

			static constexpr uint32_t TableRows{37};
			static constexpr uint32_t TableColumns{73};
			static constexpr uint32_t MaxCellRows{128};
			static constexpr uint32_t MaxCellColumns{256};

			struct MoonGeometry
			{
				/** @brief Unit direction from the moon toward the sun. */
				Vector3 toSun{1.0F, 0.0F, 0.0F};
				/** @brief Unit direction from the observer toward the moon. */
				Vector3 toMoon{0.0F, 0.0F, 1.0F};
				/** @brief The moon's north pole. */
				Vector3 pole{0.0F, 1.0F, 0.0F};
			};

			/** @brief Radians, in the moon frame. */
			struct SubSolarPoint
			{
				float longitude{0.0F};
				float latitude{0.0F};
			};

			/** @brief The area-weighted mean brightness of a whole map; empty for an empty or black map. */
			[[nodiscard]]
			static std::optional< float > sphereMean (const Pixmap & map, bool sRGB);

			/** @brief The table of a map; empty for an empty map or one whose near side is black. */
			[[nodiscard]]
			static std::optional< MoonSurfacePhotometry > measure (const Pixmap & map, bool sRGB);

			/** @brief The sub-solar point of a geometry; (0, 0) when the line of sight or the pole cannot be used. */
			[[nodiscard]]
			static SubSolarPoint subSolarPoint (const MoonGeometry & geometry) noexcept;

			/** @brief The relative brightness at a sub-solar point, bilinear in the table; 1 for a non-finite point. */
			[[nodiscard]]
			float relativeBrightness (const SubSolarPoint & point) const noexcept;

			/** @brief The mean brightness of the near side weighted by its projected area. */
			[[nodiscard]]
			float nearSideAlbedo () const noexcept { return m_nearSideAlbedo; }

			/** @brief Entry (latitude row, longitude column): latitude −90° + 5° row, longitude −180° + 5° column. */
			[[nodiscard]]
			float entry (uint32_t row, uint32_t column) const noexcept { return m_table[row * TableColumns + column]; }

		private:

			MoonSurfacePhotometry () noexcept = default;

			std::array< float, TableRows * TableColumns > m_table{};
			float m_nearSideAlbedo{0.0F};
	};
}
