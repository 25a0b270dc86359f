#pragma once

/* The renderable the visual components' tests draw: bounds of their choosing and nothing else. */

#include <cstdint>
#include <vector>

#include "Base/Math/Vector.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Support/GraphicsDoubles.hpp"

namespace Ovl::Tests
{
	/** @brief A renderable of no geometry whose bounds, materials and level-of-detail count the test sets. */
	class BoxedRenderable : public Graphics::Renderable::Abstract
	{
		public:

			/** @brief Loaded at once, as a renderable whose bounds the visuals may read, unless it is to stay loading until finishLoading(). */
			BoxedRenderable (const Base::Math::Vector< 3, float > & minimum, const Base::Math::Vector< 3, float > & maximum, bool loaded = true) noexcept
				: Abstract{FakeServiceProvider::instance(), "BoxedRenderable", 0}
			{
				m_box.minimum = minimum;
				m_box.maximum = maximum;
				m_sphere.radius = 1.0F;

				static_cast< void >(this->initializeEnqueuing(false) && (!loaded || this->setLoadSuccess(true)));
			}

			/** @brief Ends the load of a renderable made still loading. */
			bool finishLoading () { return this->setLoadSuccess(true); }

			OVL_DECLARE_RESOURCE_IDENTITY("BoxedRenderable");

			bool load () override { return false; }
			bool load (const Json::Value & /*data*/) override { return false; }
			using Abstract::load;

			[[nodiscard]] uint32_t subGeometryCount () const noexcept override { return static_cast< uint32_t >(materials.size()); }
			[[nodiscard]] uint32_t layerCount () const noexcept override { return static_cast< uint32_t >(materials.size()); }
			[[nodiscard]] bool isOpaque (uint32_t /*layerIndex*/) const noexcept override { return true; }
			[[nodiscard]] bool requiresGrabPass (uint32_t /*layerIndex*/) const noexcept override { return false; }
			[[nodiscard]] const Graphics::Geometry::Interface * geometry (uint32_t /*levelOfDetail*/) const noexcept override { return nullptr; }
			[[nodiscard]] const Graphics::Material::Interface * material (uint32_t layerIndex) const noexcept override { return layerIndex < materials.size() ? materials[layerIndex] : nullptr; }
			[[nodiscard]] const Graphics::RasterizationOptions * layerRasterizationOptions (uint32_t /*layerIndex*/) const noexcept override { return nullptr; }
			[[nodiscard]] const Box & boundingBox () const noexcept override { return m_box; }
			[[nodiscard]] const Sphere & boundingSphere () const noexcept override { return m_sphere; }
			[[nodiscard]] uint32_t levelOfDetailCount () const noexcept override { return levels; }

			/** @brief One material per layer (not owned); none by default. */
			std::vector< const Graphics::Material::Interface * > materials;
			/** @brief The levels of detail it reports: 1 by default, 0 as a mesh still loading. */
			uint32_t levels{1};

		private:

			Box m_box;
			Sphere m_sphere;
	};
}
