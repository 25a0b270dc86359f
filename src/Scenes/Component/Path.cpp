/*
 * Turns a curve into a polyline that carries its lengths, and writes it into render slots with the
 * style read back from the ribbon material. Changes to the points, the debug look or the style
 * move the revision, which is what gets a slot copied again. The bounds follow the points and the
 * half width, so they are refitted where one of these may have changed.
 */
#include "Path.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Graphics/Material/PathResource.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Tessaline/RibbonGLSL.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/** @brief The smallest margin of the bounds around the polyline. */
		constexpr float MinimumMargin{0.001F};
	}

	Path::Path (std::string name, AbstractEntity & parentEntity, Resources::AbstractServiceProvider * resources) noexcept
		: AbstractRibbon{std::move(name), parentEntity}
	{
		auto * drawing = ribbonResources(parentEntity, resources);
		// Made before the instance, which is built on it; while it is null, style() answers
		// DefaultStyle.
		m_material = createRibbonMaterial< Graphics::Material::PathResource >(drawing, parentEntity, this->name(), ClassId);
		this->setInstance(createRibbonInstance(drawing, parentEntity, this->name(), ClassId, m_material, this->pathPoints()));
	}

	void
	Path::onCurveChanged () noexcept
	{
		m_polyline = RibbonCurve::withLengths(this->curve().polyline());
		this->bumpRevision();

		this->updateBounds();
	}

	void
	Path::setDebugMode (bool state) noexcept
	{
		if ( state != m_debugMode )
		{
			m_debugMode = state;
			this->bumpRevision();
		}
	}

	void
	Path::setDebugColor (const Color & color) noexcept
	{
		if ( !std::isfinite(color.red()) || !std::isfinite(color.green()) || !std::isfinite(color.blue()) || !std::isfinite(color.alpha()) )
		{
			this->traceNonFiniteValue("setDebugColor");

			return;
		}

		m_debugColor = color;
		this->bumpRevision();
	}

	std::array< float, 4 >
	Path::style () const noexcept
	{
		if ( m_material == nullptr )
		{
			return DefaultStyle;
		}

		constexpr auto Style = Graphics::Material::RibbonMaterial::FirstVector;
		const auto data = m_material->uniformData();

		return {data[Style], data[Style + 1], data[Style + 2], data[Style + 3]};
	}

	void
	Path::followMaterial () noexcept
	{
		const auto style = this->style();

		if ( style != m_followedStyle )
		{
			m_followedStyle = style;
			this->bumpRevision();
			this->updateBounds();
		}
	}

	void
	Path::noteMaterialChange () noexcept
	{
		// The next followMaterial() finds no difference after this and skips its refit, so a
		// caller that changed the width has to run updateBounds() itself.
		m_followedStyle = this->style();
		this->bumpRevision();
	}

	void
	Path::updateBounds () noexcept
	{
		/* A ribbon in world units reaches its half width beyond the points; one in pixels has no size in the world. */
		float margin = MinimumMargin;

		if ( m_material != nullptr )
		{
			const auto style = this->style();

			if ( style[1] <= 0.5F )
			{
				// A half width of 0.05 gives a margin of 0.05, one of 0.0002 is raised to 0.001.
				margin = std::max(MinimumMargin, style[0]);
			}
		}

		this->updateBoundsOf(this->curve().polyline(), margin);
	}

	void
	Path::writeSlot (Slot & slot, bool shown) const noexcept
	{
		const auto style = this->style();

		if ( shown )
		{
			// While hidden, the slot's points stay as the caller passed them.
			slot.points = m_polyline;
		}

		slot.debugColor = {m_debugColor.red(), m_debugColor.green(), m_debugColor.blue(), m_debugColor.alpha()};
		slot.debugMode = m_debugMode;
		slot.debugParameters = {style[0], style[1], style[2], style[3]};
		slot.historyParameter = style[0];
		slot.historySwitch = style[1] > 0.5F;
		// Counted from the slot's own points, so it has to come after they are written.
		slot.vertexCount = Tessaline::PathGLSL::vertexCount(slot.points.size());
	}
}
