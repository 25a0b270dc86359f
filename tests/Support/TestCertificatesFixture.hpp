#pragma once

#include <gtest/gtest.h>

#include "Support/LocalServers.hpp"

namespace Ovl::Tests
{
	/*
	 * A fixture whose suite shares one test authority and its leaf certificates (made once per suite); every test
	 * needs the openssl command (OVALIS_REQUIRE_TOOL) and fails when it could not make them. A deriving fixture sets itself up in setUpWithCertificates().
	 */
	class TestCertificatesFixture : public testing::Test
	{
		protected:

			static void
			SetUpTestSuite ()
			{
				s_certificates = new TestCertificates{};
			}

			static void
			TearDownTestSuite ()
			{
				delete s_certificates;
				s_certificates = nullptr;
			}

			void
			SetUp () final
			{
				OVALIS_REQUIRE_TOOL("openssl");
				ASSERT_TRUE(s_certificates->valid()) << "the openssl command could not make the test certificates";

				this->setUpWithCertificates();
			}

			/** @brief The rest of the set-up, once the certificates are there. */
			virtual void setUpWithCertificates () { }

			static inline TestCertificates * s_certificates{nullptr};
	};
}
