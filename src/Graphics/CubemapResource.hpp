#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Base/PixelFactory/Pixmap.hpp"

namespace Ovl::Graphics
{
	/** @brief The six 8-bit faces of a cubemap, in face order +X, -X, +Y, -Y, +Z, -Z. */
	using CubemapPixmaps = std::array< Base::PixelFactory::Pixmap< uint8_t >, 6 >;

	/**
	 * @brief The CPU side of a cubemap: six 8-bit faces, or six half-float RGBA faces for an HDR cubemap.
	 * @note Loaded once, then read-only: any thread may read a loaded resource.
	 */
	class CubemapResource final
	{
		public:

			/** @brief The class identifier and trace tag. */
			static constexpr auto ClassId{"CubemapResource"};

			explicit CubemapResource (std::string name) noexcept : m_name{std::move(name)} { }

			/** @brief Takes six square faces of one size and channel count. @return false, with an Error, otherwise or on a second load. */
			bool load (const CubemapPixmaps & faces);

			/**
			 * @brief Takes six HDR faces of faceSize × faceSize texels of four half floats each, row by row.
			 * @return false, with an Error, for a zero size, a face of another length or a second load.
			 */
			bool loadHDR (uint32_t faceSize, std::array< std::vector< uint16_t >, 6 > faces);

			[[nodiscard]]
			bool isLoaded () const noexcept { return m_loaded; }

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			/** @brief The 8-bit faces (empty for an HDR cubemap). */
			[[nodiscard]]
			const CubemapPixmaps & data () const noexcept { return m_faces; }

			[[nodiscard]]
			bool isHDR () const noexcept { return m_isHDR; }

			/** @brief The side of a face in texels. */
			[[nodiscard]]
			uint32_t faceSize () const noexcept { return m_faceSize; }

			/** @brief The texels of an HDR face (four half floats each); empty for an 8-bit cubemap or an index above 5. */
			[[nodiscard]]
			std::span< const uint16_t > hdrFaceData (uint32_t faceIndex) const noexcept;

		private:

			std::string m_name;
			CubemapPixmaps m_faces;
			std::array< std::vector< uint16_t >, 6 > m_hdrFaces;
			uint32_t m_faceSize{0};
			bool m_isHDR{false};
			bool m_loaded{false};
	};
}
