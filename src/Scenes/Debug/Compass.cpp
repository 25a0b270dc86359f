/*
 * Builds and draws six coloured marker spheres around the eye from one constant table of names,
 * directions and colours. Creation fills one geometry per table row, then a single shared program,
 * and raises the created flag last; any failure goes through destroy(), which clears whatever was
 * already built. Both public render overloads only choose which view state to read, then hand the
 * matrices to renderWith(), which binds the pipeline once and issues one draw per sphere.
 */
#include "Compass.hpp"

#include <utility>

#include "Base/Math/Matrix.hpp"
#include "Scenes/GizmoDrawing.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Resources/Manager.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/GraphicsPipeline.hpp"

namespace Ovl::Scenes::Debug
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		// One row of the table; its index is also the sphere's index in m_spheres, so generation
		// and drawing must walk the same order.
		struct Landmark
		{
			const char * name;
			// Unit length, because drawing multiplies it by LandmarkDistance to get the sphere's
			// centre.
			Vector3 direction;
			Base::PixelFactory::Color< float > color;
		};

		/* Each negative direction carries the colour complementary to its positive twin. */
		const std::array< Landmark, Compass::LandmarkCount > Landmarks{{
			{"+CompassSphereXPositive", {1.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F, 1.0F}},
			{"+CompassSphereYPositive", {0.0F, 1.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 1.0F}},
			{"+CompassSphereZPositive", {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F, 1.0F}},
			{"+CompassSphereXNegative", {-1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 1.0F, 1.0F}},
			{"+CompassSphereYNegative", {0.0F, -1.0F, 0.0F}, {1.0F, 0.0F, 1.0F, 1.0F}},
			{"+CompassSphereZNegative", {0.0F, 0.0F, -1.0F}, {1.0F, 1.0F, 0.0F, 1.0F}}
		}};

		constexpr uint32_t SphereSlices{16};
		constexpr uint32_t SphereStacks{16};
	}

	bool
	Compass::create (Graphics::Renderer & renderer, Resources::Manager & resources, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept
	{
		// A repeated call ignores its arguments: the program stays the one generated for the first
		// target until destroy() is called.
		if ( m_created )
		{
			return true;
		}

		// Stored before the first step that can fail, since destroy() retires the partial result
		// through it.
		m_deferredDestructor = &renderer.deferredDestructor();

		/* The spheres: one uniform colour each, no transform. */
		Graphics::Geometry::GenerationParameters parameters{Graphics::Geometry::EnableVertexColor};
		parameters.uniformColor = true;

		for ( size_t landmark = 0; landmark < LandmarkCount; ++landmark )
		{
			// Set before the generator is constructed, which receives the parameters with this
			// landmark's colour.
			parameters.vertexColor = Landmarks[landmark].color;

			Graphics::Geometry::ResourceGenerator generator{resources, parameters};
			m_spheres[landmark] = generator.sphere(SphereRadius, SphereSlices, SphereStacks, Landmarks[landmark].name);

			if ( m_spheres[landmark] == nullptr )
			{
				TraceError{TracerTag} << "Unable to generate a compass sphere geometry !";

				this->destroy();

				return false;
			}
		}

		/* The program. */
		m_program = generateGizmoProgram(renderer, renderTarget);

		if ( m_program == nullptr )
		{
			TraceError{TracerTag} << "Unable to generate the compass shader program !";

			this->destroy();

			return false;
		}

		if ( m_program->graphicsPipeline() == nullptr )
		{
			TraceError{TracerTag} << "The compass shader program is incomplete !";

			this->destroy();

			return false;
		}

		// Raised only once spheres, program and pipeline all exist, as renderWith() relies on it.
		m_created = true;

		TraceInfo{TracerTag} << "Debug compass created.";

		return true;
	}

	void
	Compass::destroy () noexcept
	{
		/* Cleared first: the compass is empty before anything it held is handed over. */
		m_created = false;

		for ( auto & sphere : m_spheres )
		{
			// Null until create() has run once; the pointers are then simply reset.
			if ( m_deferredDestructor != nullptr )
			{
				m_deferredDestructor->retireObject(std::move(sphere));
			}

			// Leaves the entry null on both paths, so sphere() returns null afterwards.
			sphere.reset();
		}

		if ( m_deferredDestructor != nullptr )
		{
			m_deferredDestructor->retireObject(std::move(m_program));
		}

		m_program.reset();
	}

	std::shared_ptr< Graphics::Geometry::Interface >
	Compass::sphere (size_t landmark) const noexcept
	{
		return landmark < LandmarkCount ? m_spheres[landmark] : nullptr;
	}

	void
	Compass::render (const Vulkan::CommandBuffer & commandBuffer, const Graphics::ViewMatricesInterface & view) const noexcept
	{
		this->renderWith(commandBuffer, view.projectionMatrix(), view.viewMatrix(true, 0));
	}

	void
	Compass::render (const Vulkan::CommandBuffer & commandBuffer, const Graphics::ViewMatricesInterface & view, uint32_t readStateIndex) const noexcept
	{
		this->renderWith(commandBuffer, view.projectionMatrix(readStateIndex), view.viewMatrix(readStateIndex, true, 0));
	}

	void
	Compass::renderWith (const Vulkan::CommandBuffer & commandBuffer, const Matrix4 & projection, const Matrix4 & infinityView) const noexcept
	{
		// An empty compass records nothing, not even a pipeline bind.
		if ( !m_created || m_program == nullptr || m_program->graphicsPipeline() == nullptr )
		{
			return;
		}

		commandBuffer.bind(*m_program->graphicsPipeline());

		/* The view's rotation only: the spheres turn with the camera but never move with it. */
		const auto projectionView = projection * infinityView;

		for ( size_t landmark = 0; landmark < LandmarkCount; ++landmark )
		{
			// Moves the sphere out first, then rotates and projects it: landmark 3, direction (-1,
			// 0, 0), is centred at (-100, 0, 0) before the view's rotation.
			const auto modelViewProjection = projectionView * Base::Math::Matrix< 4, float >::translation(Landmarks[landmark].direction * LandmarkDistance);

			drawGizmoPiece(commandBuffer, *m_program, m_spheres[landmark], modelViewProjection, GizmoNormalHighlight);
		}
	}
}
