#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/MDI/BatchBuilder.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "InstanceTesting.hpp"
#include "Support/GraphicsDoubles.hpp"

/* The multi-draw-indirect batch builder on lavapipe: runs of compatible instances drawn by one indirect draw, against
 * the same instances drawn one by one. */

namespace Ovl::Graphics::MDI
{
	namespace
	{
		using Tests::InstanceTesting::Frame;
		using Tests::InstanceTesting::Vector3;

		constexpr std::array< float, 4 > Green{0.0F, 1.0F, 0.0F, 1.0F};

		/** @brief The bytes of two frames of one size more than one step apart. */
		[[nodiscard]]
		size_t
		differingBytes (const std::vector< uint8_t > & left, const std::vector< uint8_t > & right)
		{
			size_t differing = 0;

			for ( size_t index = 0; index < left.size(); ++index )
			{
				differing += std::abs(static_cast< int >(left[index]) - static_cast< int >(right[index])) > 1 ? 1 : 0;
			}

			return differing;
		}

		class MDIBatches : public Tests::InstanceTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					ASSERT_TRUE(this->renderer().device()->bufferDeviceAddressEnabled());
					m_builder = std::make_unique< BatchBuilder >(this->renderer().device(), 2);
					ASSERT_TRUE(m_builder->createResources());
					m_cubes = this->mesh("Cubes", this->cube(), this->solid("Green", Green));
				}

				void
				TearDown () override
				{
					m_list.clear();
					m_instances.clear();
					m_builder.reset();
					/* The mesh's geometry retires its buffers through the renderer, which the fixture's tear-down stops. */
					m_cubes.reset();
					Fixture::TearDown();
				}

				/** @brief count instances of the cubes on a square grid over the target, in list order, each of the size factor times the grid step. */
				void
				fill (size_t count, bool readyForSimplePass, float sizeFactor = 0.6F)
				{
					const Tessaline::Generator::SceneData noScene{};
					const auto columns = static_cast< size_t >(std::ceil(std::sqrt(static_cast< double >(count))));
					const float step = 3.6F / static_cast< float >(columns);

					m_frames.reserve(count);

					for ( size_t index = 0; index < count; ++index )
					{
						const float x = -1.8F + step * (static_cast< float >(index % columns) + 0.5F);
						const float y = -1.8F + step * (static_cast< float >(index / columns) + 0.5F);
						m_frames.emplace_back(Vector3{x, y, 0.0F}, Vector3{step * sizeFactor, step * sizeFactor, step * sizeFactor});

						auto instance = std::make_shared< RenderableInstance::Unique >(m_cubes, 0);
						ASSERT_TRUE(instance->getReadyForMDI(noScene, m_target, this->renderer()));

						if ( readyForSimplePass )
						{
							ASSERT_TRUE(instance->getReadyForRender(noScene, m_target, SimplePass, this->renderer()));
						}

						m_instances.push_back(instance);
					}

					for ( size_t index = 0; index < count; ++index )
					{
						m_list.emplace(index, Scenes::RenderBatch{m_instances[index], &m_frames[index], 0, 0});
					}
				}

				/** @brief The frame drawn by the builder for frame slot 0. */
				std::vector< uint8_t >
				drawBatched ()
				{
					return this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
						m_builder->dispatch(m_target, commandBuffer, 0, 0);
					});
				}

				/** @brief The same entries drawn one by one. */
				std::vector< uint8_t >
				drawIndividually ()
				{
					return this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
						RenderableInstance::RenderStateTracker tracker{};

						for ( const auto & [key, entry] : m_list )
						{
							entry.renderableInstance->render(this->simpleRequest(entry.layerIndex, entry.worldCoordinates), commandBuffer, &tracker);
						}
					});
				}

				std::unique_ptr< BatchBuilder > m_builder;
				std::shared_ptr< Renderable::MeshResource > m_cubes;
				std::vector< std::shared_ptr< RenderableInstance::Abstract > > m_instances;
				std::vector< Frame > m_frames;
				Scenes::RenderBatch::List m_list;
		};
	}

	TEST_F(MDIBatches, AHundredCompatibleEntriesMakeOneIndirectDrawIdenticalToIndividualDraws)
	{
		/* Only the multi-draw programs exist at first: an individual draw would find no program and draw nothing. */
		ASSERT_NO_FATAL_FAILURE(this->fill(100, false));

		ASSERT_EQ(m_builder->buildBatches(m_list, 0, 0), 1U);
		EXPECT_EQ(m_builder->totalDrawsBatched(), 100U);
		EXPECT_EQ(m_builder->totalFallbackDraws(), 0U);
		EXPECT_EQ(m_builder->skippedCount(), 0U);
		ASSERT_EQ(m_builder->plan().runs.size(), 1U);
		EXPECT_EQ(m_builder->plan().runs[0].drawCount, 100U);
		EXPECT_NE(m_builder->perDrawSSBOAddress(0), 0U);

		const auto batched = this->drawBatched();
		EXPECT_FALSE(Tests::InstanceTesting::isClear(batched)) << "the indirect draw drew the cubes";

		for ( const auto & instance : m_instances )
		{
			ASSERT_TRUE(instance->getReadyForRender({}, m_target, SimplePass, this->renderer()));
		}

		const auto individual = this->drawIndividually();
		ASSERT_EQ(batched.size(), individual.size());
		const auto differing = differingBytes(batched, individual);

		EXPECT_EQ(differing, 0U) << "bytes differing between the indirect and the individual draws";
	}

	TEST_F(MDIBatches, FiveThousandEntriesAreAllDrawnThoseBeyondTheSlotOneByOne)
	{
		/* Cubes overlapping their neighbours: the rows of the grid are solid bands. */
		ASSERT_NO_FATAL_FAILURE(this->fill(5000, true, 1.2F));

		ASSERT_EQ(m_builder->buildBatches(m_list, 0, 0), 1U);
		EXPECT_EQ(m_builder->totalDrawsBatched(), MaxDrawsPerFrame);
		EXPECT_EQ(m_builder->overflowCount(), 5000U - MaxDrawsPerFrame);

		const auto batched = this->drawBatched();
		const auto individual = this->drawIndividually();
		ASSERT_EQ(batched.size(), individual.size());
		const auto differing = differingBytes(batched, individual);

		EXPECT_EQ(differing, 0U);

		/* The top rows of the grid are made of entries past the slot's capacity only: they are drawn. */
		const auto & overflowFirst = m_frames[MaxDrawsPerFrame + 71];
		const auto & last = m_frames.back();
		const float bandY = 0.5F * (overflowFirst.position()[1] + last.position()[1]);
		const auto clip = this->viewProjection() * Base::Math::Vector< 4, float >{0.0F, bandY, 0.0F, 1.0F};
		const auto x = static_cast< uint32_t >((clip[0] / clip[3] * 0.5F + 0.5F) * static_cast< float >(Tests::InstanceTesting::TargetSize));
		const auto y = static_cast< uint32_t >((clip[1] / clip[3] * 0.5F + 0.5F) * static_cast< float >(Tests::InstanceTesting::TargetSize));
		ASSERT_LT(x, Tests::InstanceTesting::TargetSize);
		ASSERT_LT(y, Tests::InstanceTesting::TargetSize);
		EXPECT_EQ(batched[(y * Tests::InstanceTesting::TargetSize + x) * 4 + 1], 255U) << "pixel " << x << ", " << y;
	}

	TEST_F(MDIBatches, SkippedKindsAreCountedAndLeftToTheCaller)
	{
		ASSERT_NO_FATAL_FAILURE(this->fill(4, false));

		/* An instance drawn at infinity between them: counted, in no run, and it splits nothing else. */
		const auto atInfinity = std::make_shared< RenderableInstance::Unique >(m_cubes, RenderableInstance::Abstract::UseInfinityView);
		m_list.emplace(1, Scenes::RenderBatch{atInfinity, nullptr, 0, 0});

		const auto sprite = std::make_shared< Tests::FakeRenderable >(Renderable::Abstract::IsReadyForInstantiation | Renderable::Abstract::IsSprite);
		const auto spriteInstance = std::make_shared< RenderableInstance::Unique >(sprite, 0);
		m_list.emplace(3, Scenes::RenderBatch{spriteInstance, nullptr, 0, 0});

		const auto runs = m_builder->buildBatches(m_list, 0, 0);
		EXPECT_EQ(m_builder->skippedCount(), 2U);
		ASSERT_EQ(m_builder->skippedEntries().size(), 2U);
		EXPECT_EQ(m_builder->skippedEntries()[0]->renderableInstance, atInfinity);
		EXPECT_EQ(m_builder->skippedEntries()[1]->renderableInstance, spriteInstance);
		EXPECT_EQ(runs, 1U);
		EXPECT_EQ(m_builder->totalDrawsBatched(), 4U);

		/* A frame slot past the slots builds nothing. */
		EXPECT_EQ(m_builder->buildBatches(m_list, 2, 0), 0U);
		EXPECT_EQ(m_builder->perDrawSSBOAddress(2), 0U);
	}
}
