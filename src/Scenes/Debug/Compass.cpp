#include "Compass.hpp"

#include <algorithm>

#include "Base/Math/Matrix.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Resources/Manager.hpp"
#include "Tessaline/Generator/GizmoRendering.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Scenes::Debug
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		struct Landmark
		{
			const char * name;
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

		/** @brief The gizmo program's push constants: the MVP (column-major), the frame index, the highlight factor. */
		struct PushConstants
		{
			std::array< float, 16 > modelViewProjectionMatrix;
			float frameIndex;
			float highlightFactor;
		};

		static_assert(sizeof(PushConstants) == 72);
	}

	bool
	Compass::create (Graphics::Renderer & renderer, Resources::Manager & resources, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept
	{
		if ( m_created )
		{
			return true;
		}

		/* The spheres: one uniform colour each, no transform. */
		Graphics::Geometry::GenerationParameters parameters{Graphics::Geometry::EnableVertexColor};
		parameters.uniformColor = true;

		for ( size_t landmark = 0; landmark < LandmarkCount; ++landmark )
		{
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
		Tessaline::Generator::GizmoRendering generator{"GizmoRendering", renderTarget, Graphics::Topology::TriangleList, Graphics::Geometry::EnableVertexColor};

		/* Into the main view, the compass joins the frame's last pass (the overlay's); any other target is drawn as it is. */
		const std::shared_ptr< const Graphics::RenderTarget::Abstract > mainView = renderer.swapChain();

		if ( const auto * overlayFramebuffer = renderer.overlayFramebuffer(); overlayFramebuffer != nullptr && renderTarget == mainView )
		{
			generator.setFramebufferOverride(overlayFramebuffer);
		}

		if ( !generator.generateShaderProgram(renderer, "460", "core") )
		{
			TraceError{TracerTag} << "Unable to generate the compass shader program !";

			this->destroy();

			return false;
		}

		m_program = generator.shaderProgram();

		if ( m_program == nullptr || m_program->graphicsPipeline() == nullptr )
		{
			TraceError{TracerTag} << "The compass shader program is incomplete !";

			this->destroy();

			return false;
		}

		m_created = true;

		TraceInfo{TracerTag} << "Debug compass created.";

		return true;
	}

	void
	Compass::destroy () noexcept
	{
		for ( auto & sphere : m_spheres )
		{
			sphere.reset();
		}

		m_program.reset();
		m_created = false;
	}

	std::shared_ptr< Graphics::Geometry::Interface >
	Compass::sphere (size_t landmark) const noexcept
	{
		return landmark < LandmarkCount ? m_spheres[landmark] : nullptr;
	}

	void
	Compass::render (const Vulkan::CommandBuffer & commandBuffer, const Graphics::ViewMatricesInterface & view) const noexcept
	{
		if ( !m_created || m_program == nullptr || m_program->graphicsPipeline() == nullptr )
		{
			return;
		}

		commandBuffer.bind(*m_program->graphicsPipeline());

		/* The view's rotation only: the spheres turn with the camera but never move with it. */
		const auto projectionView = view.projectionMatrix() * view.viewMatrix(true, 0);

		for ( size_t landmark = 0; landmark < LandmarkCount; ++landmark )
		{
			const auto & sphere = m_spheres[landmark];

			if ( sphere == nullptr || !sphere->isCreated() )
			{
				continue;
			}

			commandBuffer.bind(*sphere, 0);

			const auto modelViewProjection = projectionView * Base::Math::Matrix< 4, float >::translation(Landmarks[landmark].direction * LandmarkDistance);

			PushConstants constants{};
			std::copy_n(modelViewProjection.data(), 16, constants.modelViewProjectionMatrix.begin());
			constants.frameIndex = 0.0F;
			constants.highlightFactor = 1.0F;

			commandBuffer.pushConstants(*m_program->pipelineLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(constants), &constants);

			const auto [firstIndex, indexCount] = sphere->subGeometryRange(0);

			commandBuffer.drawIndexed(firstIndex, indexCount, 1, 0);
		}
	}
}
