#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Graphics
{
	/** @brief The six 8-bit faces of a cubemap, in face order +X, -X, +Y, -Y, +Z, -Z. */
	using CubemapPixmaps = std::array< Base::PixelFactory::Pixmap< uint8_t >, 6 >;

	/** @brief The face names, in the Vulkan cube-face order, as file names and messages use them. */
	inline constexpr std::array< const char *, 6 > CubemapFaceNames{"PositiveX", "NegativeX", "PositiveY", "NegativeY", "PositiveZ", "NegativeZ"};

	/**
	 * @brief The CPU side of an environment cubemap, in the "Cubemaps" store: six 8-bit RGBA faces (or six half-float
	 * RGBA faces for a calibrated HDR panorama) in the Vulkan cube-face order and orientation. Filled from a JSON
	 * description naming files of "data-stores/Cubemaps" (six faces "N.<Face>.F", one packed image "N.Packed.F" of
	 * three columns by two rows, or one panorama "N.Equirectangular.F"), from an image file, from pixmaps or a colour
	 * handed over by code, or, for "Default", from a sunset gradient. Grey-scale, average colour, face size and the
	 * upper-hemisphere illuminance are cached before the faces are released.
	 * @note Messages go under "CubemapResource". Loads run on the loading task; readers of the faces hold a lease.
	 */
	class CubemapResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("CubemapResource");
			static constexpr uint8_t Complexity{0};
			/** @brief The face side of the default cubemap. */
			static constexpr uint32_t DefaultFaceSize{512};

			CubemapResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The default cubemap: 512 × 512 faces of a sunset gradient, dark up, warm at the horizon. */
			bool load () override;

			/** @brief A ".json" description, else an image: a 2:1 panorama or a packed image. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief The JSON description ("FileFormat", "Packed", "Equirectangular", "Size"). */
			bool load (const Json::Value & data) override;

			/** @brief One packed image: three columns by two rows, +X +Y +Z on top, -X -Y -Z below. */
			bool load (const Base::PixelFactory::Pixmap< uint8_t > & pixmap);

			/** @brief Six faces in face order. */
			bool load (const CubemapPixmaps & faces);

			/** @brief Six faces of size × size of one colour. */
			bool load (const Base::PixelFactory::Color< float > & colour, uint32_t size);

			/**
			 * @brief Six faces of size × size painted by code: each texel takes the colour of the unit direction through
			 * its centre (+Y up, Vulkan's cube addressing). False (traced) for a size of 0. The thread that loads the
			 * resource (a manual load's function); colourOf is called on it.
			 */
			bool load (uint32_t size, const std::function< Base::PixelFactory::Color< float > (const std::array< float, 3 > &) > & colourOf);

			/** @brief Six HDR faces handed over by code: faceSize × faceSize texels of four half floats each, row by row. */
			bool loadHDR (uint32_t faceSize, std::array< std::vector< uint16_t >, 6 > faces);

			/** @brief An 8-bit equirectangular panorama (+Y at the top row, its centre towards +X) into faces of that side. */
			bool loadEquirectangular (const Base::PixelFactory::Pixmap< uint8_t > & source, uint32_t faceSize);

			/** @brief A float panorama, calibrated so that its upper hemisphere casts π lux, into half-float faces. */
			bool loadEquirectangularHDR (const Base::PixelFactory::Pixmap< float > & source, uint32_t faceSize);

			/** @brief The 8-bit faces. */
			[[nodiscard]]
			const CubemapPixmaps & data () const noexcept { return m_faces; }

			/** @brief One 8-bit face; an index of 6 or more traces an Error and answers face 0. */
			[[nodiscard]]
			const Base::PixelFactory::Pixmap< uint8_t > & data (uint32_t faceIndex) const noexcept;

			/** @brief The half floats of an HDR face; an index of 6 or more traces an Error and answers face 0's. */
			[[nodiscard]]
			std::span< const uint16_t > hdrFaceData (uint32_t faceIndex) const noexcept;

			[[nodiscard]]
			bool isHDR () const noexcept { return m_isHDR; }

			/** @brief The side of a face: HDR size, cached size, else face 0's width. */
			[[nodiscard]]
			uint32_t faceSize () const noexcept;

			[[nodiscard]]
			bool isGrayScale () const noexcept;

			[[nodiscard]]
			Base::PixelFactory::Color< float > averageColor () const noexcept;

			/** @brief The illuminance the upper hemisphere casts on an upward surface (π for HDR or without faces). */
			[[nodiscard]]
			float hemisphereIlluminanceFactor () const noexcept;

			/** @brief Fills the caches once. */
			void extractMetadata () noexcept;

			/** @brief The direction a texel looks along: face, then u and v in [-1, 1] (v down the rows), not normalised. */
			[[nodiscard]]
			static std::array< float, 3 > faceDirection (size_t face, float u, float v) noexcept;

			/** @brief A float as a half float, truncated; out of range gives ±65504 or a signed zero. */
			[[nodiscard]]
			static uint16_t toHalf (float value) noexcept;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			[[nodiscard]]
			bool releasesLocalData () const noexcept override { return this->hasLocalDataSource(); }

			[[nodiscard]]
			bool canReloadLocalData () const noexcept override { return this->hasLocalDataSource(); }

			void onReleaseLocalData () override;

			bool reloadLocalDataFromSource (const Resources::BaseInformation & source) override;

		private:

			/* The loads without the declaration phase: fill the faces, answer the outcome. */
			bool fillDefault ();
			bool fillFromDirections (uint32_t size, const std::function< Base::PixelFactory::Color< float > (const std::array< float, 3 > &) > & colourOf);
			bool fillPacked (const Base::PixelFactory::Pixmap< uint8_t > & pixmap);
			bool fillFaces (const CubemapPixmaps & faces);
			bool fillEquirectangular (const Base::PixelFactory::Pixmap< uint8_t > & source, uint32_t faceSize);
			bool fillEquirectangularHDR (const Base::PixelFactory::Pixmap< float > & source, uint32_t faceSize);
			bool fillFromDescription (const Json::Value & data);
			bool fillFromImageFile (const std::filesystem::path & filepath);

			/** @brief Validates face i in place; traces the face message and answers false on refusal. */
			bool validateFace (size_t index);

			/** @brief Whether the six faces are squares of one size and channel count (a cube image needs it). */
			bool checkCube ();

			/** @brief The path of a store file "<name>.<part>.<format>" in "data-stores/Cubemaps"; empty when absent. */
			[[nodiscard]]
			std::filesystem::path storeFile (const std::string & part, const std::string & format) const;

			CubemapPixmaps m_faces;
			std::array< std::vector< uint16_t >, 6 > m_hdrFaces;
			Base::PixelFactory::Color< float > m_hdrAverageColor{0.0F, 0.0F, 0.0F, 1.0F};
			mutable Base::PixelFactory::Color< float > m_cachedAverageColor{0.0F, 0.0F, 0.0F, 1.0F};
			mutable float m_cachedIlluminanceFactor{-1.0F};
			uint32_t m_faceSize{0};
			bool m_isHDR{false};
			bool m_cachedGrayScale{false};
			bool m_metadataCached{false};
	};
}
