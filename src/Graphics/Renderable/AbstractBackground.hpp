#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "Abstract.hpp"
#include "Base/FastJSON.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Graphics/CelestialBody.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Geometry
{
	class IndexedVertexResource;
}

namespace Ovl::Graphics::TextureResource
{
	class TextureCubemap;
}

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief The base of the renderables that stand behind a whole scene (a colour, a sky box, a physical sky). Besides
	 * what it draws, a background carries the scene's photometry: its luminance, its average colour (the ambient light's
	 * colour), the ambient illuminance it gives the scene and the celestial bodies that become its directional lights.
	 * It also hands out the two geometries every background shares: "SkyBoxGeometry" and "SkyDomeGeometry".
	 * JSON photometry: "Luminance", "AverageColor", "AmbientIlluminance", "Stars" [{"Direction", "Illuminance", "Type",
	 * "Temperature", "Color", "AngularDiameter", "InTexture"}].
	 * @note Threads: the photometry is written by the loader, before the resource is loaded; the logics and rendering
	 * threads read it afterwards. Photometry messages go under "AbstractBackground".
	 */
	class AbstractBackground : public Abstract
	{
		public:

			static constexpr auto TracerTag{"AbstractBackground"};

			/** @brief The resource names of the two shared geometries. */
			static constexpr auto SkyBoxGeometryName{"SkyBoxGeometry"};
			static constexpr auto SkyDomeGeometryName{"SkyDomeGeometry"};

			/** @brief The half side of the shared box and the radius of the shared dome. */
			static constexpr float SkyGeometryExtent{512.0F};

			/** @brief The keys of each entry of a definition's "Stars". */
			static constexpr std::string_view StarKeys[]{"Direction", "Illuminance", "Type", "Temperature", "Color", "AngularDiameter", "InTexture"};

			/** @brief Appends the unknown keys of each entry of a definition's "Stars", under the definition's JSON Pointer. Any thread. */
			static void appendUnknownStarKeys (const Json::Value & definition, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found);

			static constexpr float DefaultLuminance{8000.0F};
			static constexpr Base::PixelFactory::Color< float > DefaultAverageColor{0.0390625F, 0.09375F, 0.16796875F, 1.0F};

			/** @brief The cubemap the image-based lighting should use; none for the base. */
			[[nodiscard]]
			virtual std::shared_ptr< TextureResource::TextureCubemap > environmentCubemap () const noexcept { return {}; }

			/** @brief Called each time the photometry or a loader sets the luminance; nothing for the base. */
			virtual void onLuminanceChanged (float /*luminance*/) { }

			/* Every background draws one layer of one geometry, opaque, with the pipeline's rasterization. */

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override { return 1; }

			[[nodiscard]]
			uint32_t layerCount () const noexcept override { return 1; }

			[[nodiscard]]
			bool isOpaque (uint32_t /*layerIndex*/) const noexcept override { return true; }

			[[nodiscard]]
			bool requiresGrabPass (uint32_t /*layerIndex*/) const noexcept override { return false; }

			[[nodiscard]]
			const RasterizationOptions * layerRasterizationOptions (uint32_t /*layerIndex*/) const noexcept override { return nullptr; }

			/** @brief A background has no extent: the null volumes. */
			[[nodiscard]]
			const Box & boundingBox () const noexcept override { return NullBoundingBox; }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return NullBoundingSphere; }

			[[nodiscard]]
			const std::vector< CelestialBody > & stars () const noexcept { return m_stars; }

			[[nodiscard]]
			const Base::PixelFactory::Color< float > & averageColor () const noexcept { return m_averageColor; }

			[[nodiscard]]
			float luminance () const noexcept { return m_luminance.load(std::memory_order_acquire); }

			/** @brief The given ambient illuminance (lux) when it is 0 or more, else luminance × hemisphere factor. */
			[[nodiscard]]
			float ambientIlluminance () const noexcept;

			/** @brief The stored value: negative when the illuminance is derived. */
			[[nodiscard]]
			float storedAmbientIlluminance () const noexcept { return m_ambientIlluminance; }

			/** @brief What turns the sky luminance into the illuminance of a horizontal surface (π, or the sky box cubemap's). */
			[[nodiscard]]
			float hemisphereIlluminanceFactor () const noexcept { return m_hemisphereIlluminanceFactor; }

			/**
			 * @brief The shared 1024-unit cube (positions only) of the geometry container, made once and loaded on the
			 * calling thread. Empty without a container or when the shape does not load.
			 * @note Any loading thread: the look-up and the creation are one step under the container's lock, so two
			 * backgrounds loading at once share one geometry.
			 */
			[[nodiscard]]
			static std::shared_ptr< Geometry::IndexedVertexResource > getSkyBoxGeometry (Resources::AbstractServiceProvider & serviceProvider);

			/** @brief The shared dome (a sphere of radius 512, 16 × 16), as getSkyBoxGeometry(). */
			[[nodiscard]]
			static std::shared_ptr< Geometry::IndexedVertexResource > getSkyDomeGeometry (Resources::AbstractServiceProvider & serviceProvider);

			/**
			 * @brief Reads the photometry keys of a definition. Out-of-range numbers are clamped silently; a "Stars" that
			 * is not an array, or a star without "Direction" or "Illuminance", is an error (false): the stars read before
			 * it stay. onLuminanceChanged() is called with the luminance, given or not.
			 */
			bool parsePhotometry (const Json::Value & data);

			/** @brief Appends a copy of the body. */
			void addStar (const CelestialBody & body) { m_stars.push_back(body); }

			/**
			 * @brief Stores the luminance (nits) and calls onLuminanceChanged() with it. The loader, or afterwards the
			 * logics thread (a sky follower dimming the sky); luminance() reads it from any thread.
			 */
			void setLuminance (float luminance);

		protected:

			AbstractBackground (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept;

			void setAverageColor (const Base::PixelFactory::Color< float > & color) noexcept { m_averageColor = color; }

			void setHemisphereIlluminanceFactor (float factor) noexcept { m_hemisphereIlluminanceFactor = factor; }

			/**
			 * @brief Clears the readiness, stores the resource in its slot and declares it a dependency. A null one is
			 * refused with "<kind> pointer tried to be attached to renderable object '<name>' <address> is null !".
			 * @return false for a null resource or a refused dependency. The loading thread.
			 */
			template< typename resource_t >
			bool
			attachResource (std::shared_ptr< resource_t > & slot, const std::shared_ptr< resource_t > & resource, const char * kind, const char * tag)
			{
				if ( resource == nullptr )
				{
					TraceError{tag} << kind << " pointer tried to be attached to renderable object '" << this->name() << "' " << static_cast< const void * >(this) << " is null !";

					return false;
				}

				this->disableFlag(IsReadyForInstantiation);
				slot = resource;

				return this->addDependency(slot);
			}

		private:

			/* One element of "Stars"; false (traced) for a star without direction or illuminance. */
			bool parseStar (const Json::Value & star);

			std::vector< CelestialBody > m_stars;
			Base::PixelFactory::Color< float > m_averageColor{DefaultAverageColor};
			std::atomic< float > m_luminance{DefaultLuminance};
			float m_ambientIlluminance{-1.0F};
			float m_hemisphereIlluminanceFactor{3.14159274F};
	};
}
